import { classNames } from './classNames.js';

// A text field inside a bitmap frame; the style sheet cross-fades to the
// bright frame while the group is hovered or holds the focus.
export default function CyberInput({
  value,
  onChange,
  placeholder = '',
  type = 'text',
  className = '',
  autoFocus = false,
  imgNormal = '/assets/images/frametext.png',
  imgHover = '/assets/images/frametexthover.png',
  maxLength,
  disabled = false,
}) {
  return (
    <div className={classNames('cyber-input-group', className, disabled && 'disabled')}>
      <img className="input-frame normal" src={imgNormal} alt="" />
      <img className="input-frame hover" src={imgHover} alt="" />
      <input
        className="cyber-input"
        type={type}
        value={value}
        placeholder={placeholder}
        autoFocus={autoFocus}
        maxLength={maxLength}
        disabled={disabled}
        onChange={(e) => onChange?.(e.target.value)}
      />
    </div>
  );
}
