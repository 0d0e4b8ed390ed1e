// The main screen's settings view: memory, game window size, full screen,
// install folder, and the selected build's optional mods.
import { openDialog } from '../../../bridge/lazy.js';
import CyberInput from '../../../kit/CyberInput.jsx';
import GlassFrame from '../../../kit/GlassFrame.jsx';
import ProfileButton from '../../../kit/ProfileButton.jsx';
import { classNames } from '../../../kit/classNames.js';
import { MIN_RAM, RAM_STEP, ramSliderPercent, readInteger } from './launcherSettings.js';

const lineIcon = {
  width: 24,
  height: 24,
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 2,
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
};

const MemoryIcon = () => (
  <svg {...lineIcon}>
    <rect x="2" y="5" width="20" height="14" rx="2" />
    <line x1="6" y1="5" x2="6" y2="19" />
    <line x1="10" y1="5" x2="10" y2="19" />
    <line x1="14" y1="5" x2="14" y2="19" />
    <line x1="18" y1="5" x2="18" y2="19" />
  </svg>
);

const WindowIcon = () => (
  <svg {...lineIcon}>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <line x1="3" y1="9" x2="21" y2="9" />
    <line x1="9" y1="21" x2="9" y2="9" />
  </svg>
);

const FolderIcon = () => (
  <svg {...lineIcon}>
    <path d="M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z" />
  </svg>
);

const WrenchIcon = () => (
  <svg {...lineIcon}>
    <path d="M14.7 6.3a1 1 0 0 0 0 1.4l1.6 1.6a1 1 0 0 0 1.4 0l3.77-3.77a6 6 0 0 1-7.94 7.94l-6.91 6.91a2.12 2.12 0 0 1-3-3l6.91-6.91a6 6 0 0 1 7.94-7.94l-3.76 3.76z" />
  </svg>
);

const OpenFolderIcon = (props) => (
  <svg {...lineIcon} {...props}>
    <path d="M6 14l1.45-2.9A2 2 0 0 1 9.24 10H20a2 2 0 0 1 1.94 2.5l-1.55 6a2 2 0 0 1-1.94 1.5H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3.93a2 2 0 0 1 1.66.9l.82 1.2a2 2 0 0 0 1.66.9H18a2 2 0 0 1 2 2v2" />
  </svg>
);

const PencilBoxIcon = ({ stroke, ...props }) => (
  <svg {...lineIcon} stroke={stroke} {...props}>
    <path d="M11 4H4a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-7" />
    <path d="M18.5 2.5a2.121 2.121 0 0 1 3 3L12 15l-4 1 1-4 9.5-9.5z" />
  </svg>
);

function BlockTitle({ icon, children, style }) {
  return (
    <div className="settings-block-title" style={style}>
      {icon}
      <span>{children}</span>
    </div>
  );
}

function CheckboxRow({ checked, label, onToggle }) {
  return (
    <div className="settings-checkbox-row" onClick={onToggle}>
      <div className={classNames('mod-checkbox', checked && 'checked')}>{checked && '✓'}</div>
      <span>{label}</span>
    </div>
  );
}

function MemoryBlock({ settings, setSetting, maxRam }) {
  const { ram, isAutoRam } = settings;
  const percent = `${ramSliderPercent(ram, maxRam)}%`;
  return (
    <GlassFrame className="settings-block" bevel={20} opacity={0.1} blur={20} style={{ padding: '30px' }}>
      <BlockTitle icon={<MemoryIcon />}>НАСТРОЙКИ ОЗУ</BlockTitle>
      <div className={classNames('ram-slider-row', isAutoRam && 'disabled')}>
        <div className="ram-slider-container">
          <div className="ram-slider-progress" style={{ width: percent }} />
          <div className="ram-slider-thumb" style={{ left: percent }}>
            <svg width="24" height="24" viewBox="0 0 24 24">
              <polygon points="4,3 20,12 4,21" fill="#B992FE" />
            </svg>
          </div>
          <input
            className="ram-native-input"
            type="range"
            min={MIN_RAM}
            max={maxRam}
            step={RAM_STEP}
            value={ram}
            disabled={isAutoRam}
            onChange={(e) => setSetting('ram', Number.parseInt(e.target.value, 10))}
          />
        </div>
        <div className="ram-value">
          {ram}{' '}
          <span className="ram-unit">Мб</span>
        </div>
      </div>
      <CheckboxRow checked={isAutoRam} label="Автоматически" onToggle={() => setSetting('isAutoRam', !isAutoRam)} />
    </GlassFrame>
  );
}

function WindowSizeBlock({ settings, setSetting }) {
  const { winWidth, winHeight, isFullscreen } = settings;
  return (
    <GlassFrame className="settings-block" bevel={20} opacity={0.1} blur={20} style={{ padding: '30px' }}>
      <BlockTitle icon={<WindowIcon />}>РАЗМЕРЫ ОКНА</BlockTitle>
      <div className={classNames('win-size-inputs', isFullscreen && 'disabled')}>
        <CyberInput
          className="win-size-cyber"
          value={String(winWidth)}
          placeholder="Ширина"
          disabled={isFullscreen}
          onChange={(text) => setSetting('winWidth', readInteger(text))}
        />
        <span className="win-size-box-separator">×</span>
        <CyberInput
          className="win-size-cyber"
          value={String(winHeight)}
          placeholder="Высота"
          disabled={isFullscreen}
          onChange={(text) => setSetting('winHeight', readInteger(text))}
        />
      </div>
      <CheckboxRow
        checked={isFullscreen}
        label="Полноэкранный режим"
        onToggle={() => setSetting('isFullscreen', !isFullscreen)}
      />
    </GlassFrame>
  );
}

function InstallFolderBlock({ settings, setSetting, isPathEditable, setPathEditable }) {
  const pickInstallFolder = async () => {
    try {
      const chosen = await openDialog({ directory: true, multiple: false, title: 'Выберите папку для установки' });
      if (typeof chosen === 'string' && chosen !== '') setSetting('installPath', chosen);
    } catch (error) {
      console.error('Failed to open dialog:', error);
    }
  };
  return (
    <GlassFrame className="settings-block" bevel={20} opacity={0.1} blur={20} style={{ padding: '30px' }}>
      <BlockTitle icon={<FolderIcon />}>УСТАНОВКА</BlockTitle>
      <div className="install-path-cyber-wrapper">
        <CyberInput
          className="install-path-cyber"
          value={settings.installPath}
          placeholder="Путь установки"
          disabled={!isPathEditable}
          onChange={(text) => setSetting('installPath', text)}
        />
        <div className="path-icons">
          <OpenFolderIcon
            className={classNames('path-icon', isPathEditable && 'inactive')}
            style={{ opacity: isPathEditable ? 0.4 : 1 }}
            onClick={pickInstallFolder}
          />
          <PencilBoxIcon
            className={classNames('path-icon', isPathEditable && 'active')}
            stroke={isPathEditable ? 'var(--primary)' : 'currentColor'}
            onClick={() => setPathEditable(!isPathEditable)}
          />
        </div>
      </div>
    </GlassFrame>
  );
}

// A mod's title and description: its details entry (either key spelling)
// first, its own fields otherwise.
// `modDetails` maps "<name>.jar" to the details record (a Map or a plain
// object).
export function modText(mod, modDetails) {
  const key = `${mod.name}.jar`;
  const details = modDetails instanceof Map ? modDetails.get(key) : modDetails?.[key];
  return {
    title: details?.title || details?.Title || mod.name,
    description: details?.description || details?.Description || mod.description,
  };
}

function ModsBlock({ modEntries, modDetails, onToggleMod }) {
  return (
    <GlassFrame className="settings-mod-list-block" bevel={30} opacity={0.15} blur={25}>
      <BlockTitle icon={<WrenchIcon />} style={{ padding: '30px 30px 10px' }}>
        СПИСОК МОДОВ
      </BlockTitle>
      <div className="mod-list-container custom-scrollbar">
        {modEntries.length === 0 ? (
          <div
            className="no-mods-message"
            style={{
              color: 'rgba(255, 255, 255, 0.3)',
              textAlign: 'center',
              padding: '40px 20px',
              fontFamily: 'Montserrat, sans-serif',
              fontSize: '14px',
              letterSpacing: '0.5px',
            }}
          >
            Здесь сейчас нет модов
          </div>
        ) : (
          modEntries.map((mod) => {
            const { title, description } = modText(mod, modDetails);
            return (
              <div className="mod-item" key={mod.id}>
                <div className={classNames('mod-checkbox', mod.enabled && 'checked')} onClick={() => onToggleMod(mod)}>
                  {mod.enabled && '✓'}
                </div>
                <div className="mod-info">
                  <div className="mod-name">{title}</div>
                  <div className="mod-desc">{description}</div>
                </div>
              </div>
            );
          })
        )}
      </div>
    </GlassFrame>
  );
}

export default function SettingsView({
  settings,
  setSetting,
  maxRam,
  isPathEditable,
  setPathEditable,
  modEntries,
  modDetails,
  onToggleMod,
  onBack,
}) {
  return (
    <div className="settings-view active">
      <div className="settings-left-col">
        <MemoryBlock settings={settings} setSetting={setSetting} maxRam={maxRam} />
        <WindowSizeBlock settings={settings} setSetting={setSetting} />
        <InstallFolderBlock
          settings={settings}
          setSetting={setSetting}
          isPathEditable={isPathEditable}
          setPathEditable={setPathEditable}
        />
        <div style={{ marginTop: 'auto' }}>
          <ProfileButton text="Назад" variant="back" width={150} onClick={onBack} />
        </div>
      </div>
      <ModsBlock modEntries={modEntries} modDetails={modDetails} onToggleMod={onToggleMod} />
    </div>
  );
}
