// The overview's header: online badge and community link, the welcome title,
// the sign-out button and the language switcher.
import GlassFrame from '../../kit/GlassFrame.jsx';
import LanguageSwitcher from '../../kit/LanguageSwitcher.jsx';
import { openUrl } from '../../bridge/lazy.js';
import { communityLinkUrl } from '../../settings.js';
import LogoutButton from './LogoutButton.jsx';
import { CommunityLogo } from './icons.jsx';

export function OnlineBadge({ total, className = 'online-badge' }) {
  return (
    <GlassFrame className={className} bevel={15} opacity={0.08} blur={15}>
      <div className="online-icon-box">
        <img src="/assets/images/player.png" alt="" />
      </div>
      <div className="online-text">
        <span className="online-label">На серверах</span>
        <div className="online-count-row">
          <span className="online-count">{total}</span>
          <span className="online-unit">чел.</span>
        </div>
      </div>
    </GlassFrame>
  );
}

function CommunityLink() {
  const open = (event) => {
    event.preventDefault();
    openUrl(communityLinkUrl).catch((error) => console.error('Failed to open Discord link:', error));
  };
  return (
    <a className="header-social discord-link" href={communityLinkUrl} title="Discord" onClick={open}>
      <CommunityLogo />
    </a>
  );
}

export default function Header({ onlineTotal, onLogout }) {
  return (
    <header className="overview-header">
      <div className="header-left">
        <OnlineBadge total={onlineTotal} />
        <CommunityLink />
      </div>
      <div className="header-center">
        <span className="header-welcome">ДОБРО ПОЖАЛОВАТЬ НА</span>
        <h1 className="header-title">QUORVALEN</h1>
      </div>
      <div className="header-right">
        <LogoutButton onClick={onLogout} />
        <LanguageSwitcher className="header-lang-switcher" />
      </div>
    </header>
  );
}
