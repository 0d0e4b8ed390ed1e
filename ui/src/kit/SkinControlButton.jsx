import { classNames } from './classNames.js';

// The small square button under the skin viewer.
export default function SkinControlButton({
  children,
  onClick,
  title,
  className = '',
  active = false,
  variant = 'default',
  disabled = false,
}) {
  return (
    <button
      type="button"
      className={classNames('skin-ctrl-btn', active && 'active', variant === 'play' && 'play-btn', className)}
      title={title}
      onClick={onClick}
      disabled={disabled}
    >
      {children}
    </button>
  );
}
