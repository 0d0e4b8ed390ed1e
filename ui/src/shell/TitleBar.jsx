// The page's own title bar: the window has no native frame. The bar itself is
// the drag region; its buttons are not.
import { getCurrentWindow } from '../bridge/window.js';

export function TitleBarButton({ children, onClick, className = '' }) {
  return (
    <button type="button" className={`titlebar-btn ${className}`} onClick={onClick}>
      {children}
    </button>
  );
}

// A refused window request has no visible effect.
const request = (action) => () => {
  action(getCurrentWindow()).catch(() => {});
};

export default function TitleBar() {
  return (
    <div className="titlebar" data-qvl-drag-region="true">
      <div className="titlebar-controls">
        <TitleBarButton onClick={request((w) => w.minimize())}>{'\u2500'}</TitleBarButton>
        <TitleBarButton onClick={request((w) => w.toggleMaximize())}>{'\u25A1'}</TitleBarButton>
        <TitleBarButton className="titlebar-close" onClick={request((w) => w.close())}>
          {'\u2715'}
        </TitleBarButton>
      </div>
    </div>
  );
}
