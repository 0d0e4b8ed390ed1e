// The splash shown while the start-up sequence runs.
export default function SplashScreen({ statusText, progress, error }) {
  const indeterminate = progress < 0;
  return (
    <div className="splash-screen">
      <div className="splash-logo">
        <div className="splash-logo-placeholder">QV</div>
      </div>
      <div className="splash-title">Quorvalen</div>
      <div className="splash-version">v2025.3.3</div>
      <div className="splash-status-container">
        <div className="splash-status-text">{statusText}</div>
        <div className="splash-progress-track">
          <div
            className={`splash-progress-fill${indeterminate ? ' indeterminate' : ''}`}
            style={indeterminate ? undefined : { width: `${progress}%` }}
          />
        </div>
        {error ? <div className="splash-error">{error}</div> : null}
      </div>
    </div>
  );
}
