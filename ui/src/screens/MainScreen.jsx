// The signed-in player's screen. For now it names the player and offers the
// sign-out, so the whole sign-in road can be walked; builds, news, the skin
// viewer and the settings take this place as they are built.
import ProfileButton from '../kit/ProfileButton.jsx';

export default function MainScreen({ user, onLogout }) {
  return (
    <div className="main-screen">
      <div className="main-player-name">{user?.name}</div>
      <ProfileButton text="ВЫЙТИ" onClick={onLogout} />
    </div>
  );
}
