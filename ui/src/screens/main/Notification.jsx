// The progress card ("update", a triangle outline filling up) and the error
// card ("error"), with an optional close cross.

export const TRIANGLE_LENGTH = 135;
const TRIANGLE = 'M2.59038 42.0016L47.5904 42.0016L24.9744 3.00165Z';

// The dash offset that leaves progress % of the outline drawn; not clamped.
export function triangleOffset(progress) {
  return TRIANGLE_LENGTH - (progress / 100) * TRIANGLE_LENGTH;
}

// Nearest integer, halves upward.
export function percentText(progress) {
  return `${Math.round(Number(progress) || 0)}%`;
}

function TriangleProgress({ progress }) {
  return (
    <div className="triangle-progress-container">
      <svg className="triangle-svg" viewBox="0 0 51 44" xmlns="http://www.w3.org/2000/svg">
        <path className="triangle-track" d={TRIANGLE} />
        <path
          className="triangle-bar"
          d={TRIANGLE}
          strokeDasharray={TRIANGLE_LENGTH}
          strokeDashoffset={triangleOffset(progress)}
        />
      </svg>
    </div>
  );
}

function ErrorIcon() {
  return (
    <div className="error-icon-container">
      <svg width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#FF4D4D" strokeWidth="2.5"
        strokeLinecap="round" xmlns="http://www.w3.org/2000/svg">
        <circle cx="12" cy="12" r="10" />
        <line x1="12" y1="8" x2="12" y2="12" />
        <line x1="12" y1="16" x2="12.01" y2="16" />
      </svg>
    </div>
  );
}

export default function Notification({ type = 'info', title = 'УВЕДОМЛЕНИЕ', message = '', progress = 0, onClose }) {
  return (
    <div className={`notification-frame type-${type}`}>
      <div className="notification-content">
        {type === 'update' && <TriangleProgress progress={progress} />}
        {type === 'error' && <ErrorIcon />}
        <div className="notification-text-group">
          <span className="notification-label">{title}</span>
          {type === 'update'
            ? <span className="notification-percentage">{percentText(progress)}</span>
            : <span className="notification-desc">{message}</span>}
        </div>
        {onClose && (
          <button type="button" className="notification-close" onClick={onClose}>
            <svg width="14" height="14" viewBox="0 0 14 14" fill="none" stroke="currentColor" strokeWidth="2"
              strokeLinecap="round" xmlns="http://www.w3.org/2000/svg">
              <line x1="1" y1="1" x2="13" y2="13" />
              <line x1="13" y1="1" x2="1" y2="13" />
            </svg>
          </button>
        )}
      </div>
    </div>
  );
}
