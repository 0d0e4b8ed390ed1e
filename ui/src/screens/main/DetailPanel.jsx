// The selected build's title and description with the play and settings
// buttons; shown in the detail view only.
import GlassFrame from '../../kit/GlassFrame.jsx';
import ProfileButton from '../../kit/ProfileButton.jsx';
import { classNames } from '../../kit/classNames.js';
import { SettingsIcon } from './icons.jsx';
import { descriptionText, descriptionTitle } from './profileRules.js';

export default function DetailPanel({ profile, active, isRunning, onPlay, onSettings }) {
  return (
    <div className={classNames('description-column', active && 'active')}>
      <GlassFrame className="description-frame" bevel={20} opacity={0.08} blur={20}>
        <h2 className="server-desc-title">{descriptionTitle(profile)}</h2>
        <div className="server-desc-content">{descriptionText(profile)}</div>
        <div className="description-actions">
          <ProfileButton variant="back" width={190} className="play-btn" disabled={isRunning} onClick={onPlay}>
            {isRunning ? 'ЗАПУЩЕНО' : 'ИГРАТЬ'}
          </ProfileButton>
          <ProfileButton variant="settings" width={188} className="settings-btn-high" icon={<SettingsIcon />}
            onClick={onSettings}>
            НАСТРОЙКИ
          </ProfileButton>
        </div>
      </GlassFrame>
    </div>
  );
}
