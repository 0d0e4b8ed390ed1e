// The builds column of the overview: a placeholder while there are none,
// else one card per build.
import GlassFrame from '../../kit/GlassFrame.jsx';
import { classNames } from '../../kit/classNames.js';
import RecordBoundary from './RecordBoundary.jsx';
import { profileIcon, profileOnline, profileTitle, profileVersion } from './profileRules.js';

// Frame settings of a build card, selected or not (the mini strip uses them too).
export function cardLook(selected) {
  return selected
    ? { opacity: 0.05, blur: 10, borderColor: 'var(--primary)', borderOpacity: 0.8 }
    : { opacity: 0.1, blur: 20 };
}

function ProfileCard({ profile, selected, onClick }) {
  return (
    <GlassFrame
      className={classNames('profile-frame', selected && 'active')}
      bevel={20}
      {...cardLook(selected)}
      style={{ cursor: 'pointer' }}
      onClick={onClick}
    >
      <div className="profile-card">
        <div className="profile-icon">
          <img src={profileIcon(profile)} alt="" />
        </div>
        <div className="profile-info">
          <h3 className="profile-name">{profileTitle(profile)}</h3>
          <div className="profile-meta">
            <div className="profile-players">{profileVersion(profile) || '---'}</div>
            <div className="profile-online-count">{profileOnline(profile)} чел.</div>
          </div>
        </div>
      </div>
    </GlassFrame>
  );
}

export default function BuildsColumn({ profiles, selectedIndex, detail, onOpen }) {
  return (
    <div className={classNames('column-left', detail && 'detail-view')}>
      <h2 className="column-title">СБОРКИ</h2>
      <div className="profile-list">
        {profiles.length === 0 ? (
          <div className="profile-card">
            <div className="profile-info">
              <h3 className="profile-name">Загрузка...</h3>
              <div className="profile-players">Получение списка серверов</div>
            </div>
          </div>
        ) : (
          profiles.map((profile, index) => (
            // eslint-disable-next-line react/no-array-index-key -- the selection is kept by position
            <RecordBoundary key={index} record={profile}>
              <ProfileCard profile={profile} selected={index === selectedIndex} onClick={() => onOpen(index)} />
            </RecordBoundary>
          ))
        )}
      </div>
    </div>
  );
}
