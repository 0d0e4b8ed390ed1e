// The build strip of the detail view: a small card per build that widens on
// hover and while selected.
import GlassFrame from '../../kit/GlassFrame.jsx';
import { classNames } from '../../kit/classNames.js';
import { cardLook } from './BuildsColumn.jsx';
import RecordBoundary from './RecordBoundary.jsx';
import { miniName, profileIcon, profileOnline, profileTitle, profileVersion } from './profileRules.js';

function MiniCard({ profile, selected, onClick }) {
  const { opacity, blur: _blur, ...border } = cardLook(selected);
  return (
    <GlassFrame
      className={classNames('mini-server-frame', selected && 'active')}
      bevel={10}
      blur={20}
      opacity={opacity}
      {...border}
      style={{ cursor: 'pointer' }}
      onClick={onClick}
    >
      <div className="mini-server-card">
        <div className="mini-server-icon">
          <img src={profileIcon(profile)} alt="" />
        </div>
        <div className="mini-server-info">
          <span className="mini-server-name">{miniName(profileTitle(profile))}</span>
          <div className="mini-server-meta">
            <span className="mini-server-version">{profileVersion(profile)}</span>
            <span className="mini-server-online">{profileOnline(profile)} онлайн</span>
          </div>
        </div>
      </div>
    </GlassFrame>
  );
}

export default function MiniStrip({ profiles, selectedIndex, visible, onSelect }) {
  return (
    <div className={classNames('server-mini-footer', visible && 'visible')}>
      <div className="mini-footer-header">
        <h2 className="mini-footer-title">СБОРКИ</h2>
      </div>
      <div className="server-mini-scroll">
        {profiles.map((profile, index) => (
          // eslint-disable-next-line react/no-array-index-key -- the selection is kept by position
          <RecordBoundary key={index} record={profile}>
            <MiniCard profile={profile} selected={index === selectedIndex} onClick={() => onSelect(index)} />
          </RecordBoundary>
        ))}
      </div>
    </div>
  );
}
