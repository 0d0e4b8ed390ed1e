// The centre column: the skin frame with the viewer and its three buttons,
// the detail view's online badge and НАЗАД, or the overview's account button.
import { Suspense, forwardRef, lazy } from 'react';
import GlassFrame from '../../kit/GlassFrame.jsx';
import ProfileButton from '../../kit/ProfileButton.jsx';
import SkinControlButton from '../../kit/SkinControlButton.jsx';
import { classNames } from '../../kit/classNames.js';
import { OnlineBadge } from './Header.jsx';

// The viewer and the 3D library behind it are a chunk of their own, loaded
// when the main screen first shows, so the script the first screen waits for
// stays small.
const SkinViewer3D = lazy(() => import('./SkinViewer3D.jsx'));

export const VIEWER_WIDTH = 240;
export const VIEWER_HEIGHT = 320;

const CenterColumn = forwardRef(function CenterColumn(
  { detail, onlineTotal, skinUrl, capeUrl, onTextureSettled, isWalking, is3D, onRotate, onToggleWalk, onToggle3D,
    onBack, onAccount },
  viewerRef,
) {
  return (
    <div className={classNames('column-center', detail && 'detail-view')}>
      {detail && <OnlineBadge total={onlineTotal} className="online-badge detail-mode" />}
      <GlassFrame className="skin-frame" bevel={20} opacity={0.08} blur={20}>
        <div className="skin-section">
          <Suspense fallback={<div className="skin-viewer-container" />}>
            <SkinViewer3D ref={viewerRef} skinUrl={skinUrl} capeUrl={capeUrl} width={VIEWER_WIDTH}
              height={VIEWER_HEIGHT} onTextureSettled={onTextureSettled} walking={isWalking} free3D={is3D} />
          </Suspense>
          <div className="skin-controls">
            <SkinControlButton title="Повернуть" onClick={onRotate}>〉</SkinControlButton>
            <SkinControlButton title={isWalking ? 'Остановить' : 'Ходьба'} variant="play" active={isWalking}
              onClick={onToggleWalk}>
              {isWalking ? '⏸' : '▶'}
            </SkinControlButton>
            <SkinControlButton title={is3D ? '2D вид' : '3D вид'} active={!is3D} onClick={onToggle3D}>
              {is3D ? '3D' : '2D'}
            </SkinControlButton>
          </div>
        </div>
      </GlassFrame>
      {detail ? (
        <div style={{ marginTop: 16 }}>
          <ProfileButton variant="back" width={149} onClick={onBack}>НАЗАД</ProfileButton>
        </div>
      ) : (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 8, alignItems: 'center', marginTop: 16 }}>
          <ProfileButton onClick={onAccount} />
        </div>
      )}
    </div>
  );
});

export default CenterColumn;
