// The signed-in player's screen at "/overview": builds with their online
// counts, news, the skin viewer, the selected build's detail with the play
// and settings buttons, and the cards that follow a launch.
import { useCallback, useEffect, useRef, useState } from 'react';
import { getHardwareId } from '../../api/BackendApiClient.js';
import { launchGame } from '../../bridge/game.js';
import { openUrl } from '../../bridge/lazy.js';
import ShaderBackground from '../../kit/ShaderBackground.jsx';
import { classNames } from '../../kit/classNames.js';
import { accountPageUrl, fallbackSkinUrl } from '../../settings.js';
import BuildsColumn from './BuildsColumn.jsx';
import CenterColumn from './CenterColumn.jsx';
import DetailPanel from './DetailPanel.jsx';
import Header from './Header.jsx';
import MiniStrip from './MiniStrip.jsx';
import NewsColumn from './NewsColumn.jsx';
import Notification from './Notification.jsx';
import { launchArguments } from './launchArguments.js';
import { refreshInterval } from './refresh.js';
import SettingsView from './settings/SettingsView.jsx';
import { useLauncherSettings } from './settings/useLauncherSettings.js';
import { useOptionalMods } from './settings/useOptionalMods.js';
import { useScreenData } from './useScreenData.js';
import { useSidecarStatus } from './useSidecarStatus.js';
import { useSkin } from './useSkin.js';

// The skin to show while no texture was fetched: the skin service's picture
// for the player's name.
export function fallbackSkin(name) {
  return `${fallbackSkinUrl}${encodeURIComponent(String(name ?? ''))}`;
}

function Cards({ status, onCloseError }) {
  if (!status.isRunning && !status.errorCard) return null;
  return (
    <div className="notification-container">
      {status.isRunning && <Notification type="update" title={status.statusTitle} progress={status.progress} />}
      {status.errorCard && (
        <Notification type="error" title={status.errorCard.title} message={status.errorCard.message}
          onClose={onCloseError} />
      )}
    </div>
  );
}

export default function MainScreen({ user, onLogout }) {
  // 1. The stored settings are restored on the first render, before anything reads them.
  const { settings, setSetting, maxRam, loadSystemRam, isPathEditable, setPathEditable } = useLauncherSettings();
  const skin = useSkin();
  const data = useScreenData(user, skin);
  const { status, run, tryBegin, closeError, startListening } = useSidecarStatus();
  const [selectedIndex, setSelectedIndex] = useState(0);
  const [view, setView] = useState('overview');
  const [isWalking, setIsWalking] = useState(false);
  const [is3D, setIs3D] = useState(true);
  const viewerRef = useRef(null);

  const selected = data.profiles[selectedIndex];
  const { modEntries, toggleMod } = useOptionalMods({
    user, profile: selected, installPath: settings.installPath, run, onBuildsRead: data.onBuildsRead,
  });

  const { refresh, tick, shown, leave } = data;
  useEffect(() => {
    refresh(); // 2. not awaited
    loadSystemRam(); // 3.
    const timer = setInterval(tick, refreshInterval()); // 4.
    const stopListening = startListening(); // 5.
    document.addEventListener('visibilitychange', shown);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', shown);
      stopListening();
      leave();
    };
  }, [refresh, tick, shown, loadSystemRam, startListening, leave]);

  // What the launch reads is taken at the moment of the click.
  const launchContext = useRef({});
  launchContext.current = { profile: selected, user, settings, modEntries };

  const launchSelectedProfile = useCallback(() => {
    const { profile, user: player, settings: values, modEntries: entries } = launchContext.current;
    if (!profile) return;
    if (!tryBegin('ПОДГОТОВКА...')) return;
    console.log('Launching profile:', profile.name);
    const args = launchArguments({ profile, user: player, settings: values, modEntries: entries, hwid: getHardwareId() });
    launchGame(args).catch((error) => {
      console.error('Launch failed:', error);
      run.end();
    });
  }, [tryBegin, run]);

  const openAccountPage = () => {
    openUrl(accountPageUrl).catch((error) => console.error('Failed to open URL', error));
  };

  const handle = (operation) => viewerRef.current?.[operation]();
  const detail = view === 'detail';

  return (
    <div className="overview-page">
      <ShaderBackground />
      <img className="login-bg-image" src="/assets/images/background.png" alt="" />
      <div className="login-bg-overlay" />
      {view === 'settings' ? (
        <SettingsView
          settings={settings}
          setSetting={setSetting}
          maxRam={maxRam}
          isPathEditable={isPathEditable}
          setPathEditable={setPathEditable}
          modEntries={modEntries}
          modDetails={data.modDetails}
          onToggleMod={toggleMod}
          onBack={() => setView('detail')}
        />
      ) : (
        <div className="overview-main">
          {view === 'overview' && <Header onlineTotal={data.onlineTotal} onLogout={onLogout} />}
          <div className={classNames('overview-columns', detail && 'detail-view')}>
            <BuildsColumn
              profiles={data.profiles}
              selectedIndex={selectedIndex}
              detail={detail}
              onOpen={(index) => {
                setSelectedIndex(index);
                setView('detail');
              }}
            />
            <CenterColumn
              ref={viewerRef}
              detail={detail}
              onlineTotal={data.onlineTotal}
              skinUrl={skin.skinTextureUrl || fallbackSkin(user?.name)}
              capeUrl={skin.cloakTextureUrl || undefined}
              onTextureSettled={skin.settled}
              isWalking={isWalking}
              is3D={is3D}
              onRotate={() => handle('rotate')}
              onToggleWalk={() => {
                handle('toggleWalk');
                setIsWalking((v) => !v);
              }}
              onToggle3D={() => {
                handle('toggle3D');
                setIs3D((v) => !v);
              }}
              onBack={() => setView('overview')}
              onAccount={openAccountPage}
            />
            <DetailPanel
              profile={selected}
              active={detail}
              isRunning={status.isRunning}
              onPlay={launchSelectedProfile}
              onSettings={() => setView('settings')}
            />
            <NewsColumn news={data.news} detail={detail} />
          </div>
          <MiniStrip profiles={data.profiles} selectedIndex={selectedIndex} visible={detail}
            onSelect={setSelectedIndex} />
        </div>
      )}
      <Cards status={status} onCloseError={closeError} />
    </div>
  );
}
