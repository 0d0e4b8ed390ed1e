import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../../bridge/fakeHost.js';
import { SETTINGS_KEY } from './launcherSettings.js';
import SettingsView from './SettingsView.jsx';
import { useLauncherSettings } from './useLauncherSettings.js';

let host;
beforeEach(() => {
  localStorage.clear();
  host = installFakeHost();
});
afterEach(() => {
  cleanup();
  host.verify();
  host.uninstall();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
});

// The view with the real settings hook behind it, as the main screen uses it.
function Harness({ modEntries = [], modDetails = {}, onToggleMod = () => {}, onBack = () => {}, maxRamOverride }) {
  const s = useLauncherSettings();
  return (
    <SettingsView
      settings={s.settings}
      setSetting={s.setSetting}
      maxRam={maxRamOverride ?? s.maxRam}
      isPathEditable={s.isPathEditable}
      setPathEditable={s.setPathEditable}
      modEntries={modEntries}
      modDetails={modDetails}
      onToggleMod={onToggleMod}
      onBack={onBack}
    />
  );
}

function renderView(props) {
  const view = render(<Harness {...props} />);
  const $ = (selector) => view.container.querySelector(selector);
  const $$ = (selector) => [...view.container.querySelectorAll(selector)];
  return {
    view,
    $,
    $$,
    sizeInputs: () => $$('.win-size-cyber input'),
    pathInput: () => $('.install-path-cyber input'),
    folderIcon: () => $$('.path-icons .path-icon')[0],
    pencilIcon: () => $$('.path-icons .path-icon')[1],
    checkboxRow: (label) => $$('.settings-checkbox-row').find((row) => row.textContent.includes(label)),
  };
}

const stored = () => JSON.parse(localStorage.getItem(SETTINGS_KEY));

describe('SettingsView memory block', () => {
  it('shows the amount with its unit and a disabled slider while automatic', () => {
    const ui = renderView();
    expect(ui.$('.settings-view').className).toBe('settings-view active');
    expect(ui.$('.ram-value').textContent).toBe('8192 Мб');
    expect(ui.$('.ram-unit').textContent).toBe('Мб');
    expect(ui.$('.ram-slider-row').classList.contains('disabled')).toBe(true);
    const slider = ui.$('.ram-native-input');
    expect([slider.min, slider.max, slider.step, slider.value, slider.disabled]).toEqual(['2048', '16384', '512', '8192', true]);
    expect(ui.checkboxRow('Автоматически').querySelector('.mod-checkbox.checked').textContent).toBe('✓');
  });

  it('the slider moves a manual amount; bar and thumb follow', () => {
    localStorage.setItem(SETTINGS_KEY, '{"ram":4096,"isAutoRam":false}');
    const ui = renderView();
    expect(ui.$('.ram-slider-row').classList.contains('disabled')).toBe(false);
    fireEvent.change(ui.$('.ram-native-input'), { target: { value: '9216' } });
    expect(stored().ram).toBe(9216);
    expect(ui.$('.ram-slider-progress').style.width).toBe('50%');
    expect(ui.$('.ram-slider-thumb').style.left).toBe('50%');
    expect(ui.$('.ram-value').textContent).toBe('9216 Мб');
  });

  it('a click anywhere on the row flips automatic memory', () => {
    const ui = renderView();
    fireEvent.click(ui.checkboxRow('Автоматически').querySelector('span'));
    expect(stored().isAutoRam).toBe(false);
    expect(ui.checkboxRow('Автоматически').querySelector('.mod-checkbox').classList.contains('checked')).toBe(false);
  });

  it.each([2048, 2000])('an upper end of %i draws the slider without dividing by zero', (maxRam) => {
    const ui = renderView({ maxRamOverride: maxRam });
    expect(ui.$('.ram-slider-progress').style.width).toBe('100%');
    expect(ui.$('.ram-slider-thumb').style.left).toBe('100%');
  });
});

describe('SettingsView window size', () => {
  it.each([
    ['1280px', '1280', 1280],
    ['abc', '0', 0],
    ['', '0', 0],
    ['0x10', '16', 16],
    ['99999999999', '2147483647', 2147483647],
  ])('typing %j shows %s and stores it', (typed, shown, value) => {
    const ui = renderView();
    const [width] = ui.sizeInputs();
    fireEvent.change(width, { target: { value: typed } });
    expect(width.value).toBe(shown);
    expect(stored().winWidth).toBe(value);
  });

  it('full screen disables both fields and the row', () => {
    const ui = renderView();
    expect(ui.sizeInputs().map((i) => i.placeholder)).toEqual(['Ширина', 'Высота']);
    expect(ui.$('.win-size-box-separator').textContent).toBe('×');
    fireEvent.click(ui.checkboxRow('Полноэкранный режим'));
    expect(stored().isFullscreen).toBe(true);
    expect(ui.$('.win-size-inputs').classList.contains('disabled')).toBe(true);
    expect(ui.sizeInputs().every((i) => i.disabled)).toBe(true);
    fireEvent.click(ui.checkboxRow('Полноэкранный режим'));
    expect(ui.sizeInputs().some((i) => i.disabled)).toBe(false);
  });
});

describe('SettingsView install folder', () => {
  it('is locked until the pencil is pressed; edits are stored unchanged', () => {
    const ui = renderView();
    expect(ui.pathInput().disabled).toBe(true);
    expect(ui.pathInput().placeholder).toBe('Путь установки');
    fireEvent.click(ui.pencilIcon());
    expect(ui.pathInput().disabled).toBe(false);
    expect(ui.pencilIcon().classList.contains('active')).toBe(true);
    expect(ui.pencilIcon().getAttribute('stroke')).toBe('var(--primary)');
    expect(ui.folderIcon().classList.contains('inactive')).toBe(true);
    fireEvent.change(ui.pathInput(), { target: { value: ' /mnt/games ' } });
    expect(stored().installPath).toBe(' /mnt/games ');
    fireEvent.click(ui.pencilIcon());
    expect(ui.pathInput().disabled).toBe(true);
  });

  it.each([
    ['a chosen folder is taken as returned', '/home/steve/Q', '/home/steve/Q'],
    ['a cancel changes nothing', null, 'C:\\Games\\Quorvalen\\'],
    ['an empty answer changes nothing', '', 'C:\\Games\\Quorvalen\\'],
  ])('%s', async (_, chosen, path) => {
    host.on('plugin:dialog|open', () => chosen);
    const ui = renderView();
    fireEvent.click(ui.folderIcon());
    // The dialog helper is a chunk of its own, fetched on first use.
    await vi.waitFor(() => expect(host.commands()).toContain('plugin:dialog|open'));
    await settle();
    expect(host.calls.at(-1)).toEqual({
      cmd: 'plugin:dialog|open',
      args: { options: { directory: true, multiple: false, title: 'Выберите папку для установки' } },
    });
    expect(stored().installPath).toBe(path);
    expect(ui.pathInput().value).toBe(path);
  });

  it('a failed dialog is logged and leaves the path', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('plugin:dialog|open', () => {
      throw 'no display';
    });
    const ui = renderView();
    fireEvent.click(ui.folderIcon());
    await vi.waitFor(() => expect(log).toHaveBeenCalled());
    expect(log).toHaveBeenCalledWith('Failed to open dialog:', 'no display');
    expect(stored().installPath).toBe('C:\\Games\\Quorvalen\\');
  });
});

describe('SettingsView mods list', () => {
  it('shows the empty text while there are no mods', () => {
    const ui = renderView();
    expect(ui.$('.mod-list-container.custom-scrollbar .no-mods-message').textContent).toBe('Здесь сейчас нет модов');
    expect(ui.$$('.settings-block-title').map((t) => t.textContent)).toEqual([
      'НАСТРОЙКИ ОЗУ', 'РАЗМЕРЫ ОКНА', 'УСТАНОВКА', 'СПИСОК МОДОВ',
    ]);
  });

  it('titles and descriptions come from the details (either spelling), else the mod itself', () => {
    const modEntries = [
      { id: 1, name: 'minimap', description: 'own map', enabled: true },
      { id: 2, name: 'shaders', description: 'own light', enabled: false },
      { id: 3, name: 'zoom', description: 'own zoom', enabled: false },
    ];
    const modDetails = {
      'minimap.jar': { title: 'Миникарта', description: 'Карта в углу', Title: 'ignored' },
      'shaders.jar': { Title: 'Шейдеры', Description: 'Свет и тени' },
    };
    const onToggleMod = vi.fn();
    const ui = renderView({ modEntries, modDetails, onToggleMod });
    const rows = ui.$$('.mod-item').map((row) => [
      row.querySelector('.mod-name').textContent,
      row.querySelector('.mod-desc').textContent,
      row.querySelector('.mod-checkbox').classList.contains('checked'),
    ]);
    expect(rows).toEqual([
      ['Миникарта', 'Карта в углу', true],
      ['Шейдеры', 'Свет и тени', false],
      ['zoom', 'own zoom', false],
    ]);
    fireEvent.click(ui.$$('.mod-item .mod-checkbox')[1]);
    expect(onToggleMod).toHaveBeenCalledWith(modEntries[1]);
  });

  it('"Назад" goes back', () => {
    const onBack = vi.fn();
    const ui = renderView({ onBack });
    const back = ui.$$('button').find((b) => b.textContent === 'Назад');
    fireEvent.click(back);
    expect(onBack).toHaveBeenCalledTimes(1);
  });
});
