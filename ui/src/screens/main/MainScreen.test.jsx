import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answer, installFakeBackend } from '../../bridge/fakeHost.js';
import { accountPageUrl, backendBaseUrl, communityLinkUrl, fallbackSkinUrl, hardwareId } from '../../settings.js';
import buildSettings from '../../../../config/build_settings.json';
import MainScreen, { fallbackSkin } from './MainScreen.jsx';

const url = (path) => `${backendBaseUrl}/api/v1/${path}`;
const user = { accessToken: 'tok', name: 'Steve', uuid: 'u-1' };
const envelope = (data) => answer.json({ statusCode: 200, message: '', data, errors: [] });
const builds = [
  { name: 'HiTech', displayName: 'Quorvalen HiTech', gameVersion: '1.20.1', iconBase64: 'QUJD',
    fullDescription: 'Заводы и энергия', servers: [{ online: 37 }, { online: 12 }] },
  { name: 'Magic', displayName: 'Магия и древние руины', servers: [{ online: 21 }, {}] },
];
const news = [{ title: 'Сезон', content: '<p>Старт в пятницу</p>', date: '2025-03-14T12:00:00' }];

let backend;
let host;
let listenIds;
let launches;
let settle;

beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  host = backend.host;
  backend
    .route('GET', url('profiles'), envelope(builds))
    .route('GET', url('integrations/news/list'), envelope(news))
    .route('GET', url('mods/details'), envelope([]))
    .route('GET', url('users/info/Steve'), envelope(null))
    .route('GET', url('profiles/HiTech/mods/optionals'), envelope([{ id: 1, name: 'minimap' }]))
    .route('GET', url('profiles/Magic/mods/optionals'), envelope([]));
  listenIds = [];
  launches = [];
  host.on('get_system_ram', () => 16384);
  host.on('get_enabled_mods', () => ['minimap-optional-mod']);
  host.on('plugin:event|listen', ({ event }) => {
    listenIds.push(event);
    return listenIds.length;
  });
  host.on('plugin:event|unlisten', () => null);
  host.on('launch_game', (args) => {
    launches.push(args);
    return 'Sidecar started';
  });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  settle = () => act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });
});

afterEach(() => {
  cleanup();
  host.verify();
  host.uninstall();
  vi.restoreAllMocks();
});

async function show(props = {}) {
  const onLogout = vi.fn();
  const view = render(<MainScreen user={user} onLogout={onLogout} {...props} />);
  await settle();
  const $ = (selector) => view.container.querySelector(selector);
  const $$ = (selector) => [...view.container.querySelectorAll(selector)];
  const text = (selector) => $(selector)?.textContent ?? null;
  return { view, onLogout, $, $$, text };
}

const line = async (payload) => {
  await act(async () => {
    host.emitEvent('sidecar-log', payload);
    await new Promise((r) => requestAnimationFrame(r));
  });
};

async function openFirstBuild(ui) {
  fireEvent.click(ui.$$('.profile-frame')[0]);
  await settle();
}

describe('MainScreen overview', () => {
  it('shows the builds with their counts, the news, the online total and the header', async () => {
    const ui = await show();
    expect(ui.$$('.profile-frame')).toHaveLength(2);
    expect(ui.$$('.profile-name').map((e) => e.textContent)).toEqual(['Quorvalen HiTech', 'Магия и древние руины']);
    expect(ui.$$('.profile-players').map((e) => e.textContent)).toEqual(['1.20.1', '---']);
    expect(ui.$$('.profile-online-count').map((e) => e.textContent)).toEqual(['49 чел.', '21 чел.']);
    expect(ui.$$('.profile-icon img').map((e) => e.getAttribute('src')))
      .toEqual(['data:image/png;base64,QUJD', '/assets/images/logo.png']);
    expect(ui.$('.profile-frame').classList.contains('active')).toBe(true);
    expect(ui.text('.online-count')).toBe('70');
    expect(ui.text('.news-item-title')).toBe('Сезон');
    expect(ui.text('.news-item-text')).toBe('Старт в пятницу');
    expect(ui.text('.news-item-date')).toBe('14.03.2025');
    expect(ui.text('.header-title')).toBe('QUORVALEN');
    expect(ui.$('.description-column').classList.contains('active')).toBe(false);
    expect(ui.$('.server-mini-footer').classList.contains('visible')).toBe(false);
    // Show order: settings, refresh, memory, then the listener.
    expect(host.commands().filter((c) => !c.startsWith('plugin:http'))).toEqual(
      expect.arrayContaining(['get_system_ram', 'plugin:event|listen']),
    );
    expect(listenIds).toEqual(['sidecar-log']);
  });

  it('keeps the placeholders while the backend lists nothing, and nothing leads to the detail', async () => {
    backend.route('GET', url('profiles'), envelope([])).route('GET', url('integrations/news/list'), envelope([]));
    const ui = await show();
    expect(ui.text('.profile-list .profile-name')).toBe('Загрузка...');
    expect(ui.text('.profile-list .profile-players')).toBe('Получение списка серверов');
    expect(ui.$('.profile-frame')).toBeNull();
    expect(ui.text('.news-list .news-item-title')).toBe('Загрузка новостей...');
    expect(ui.text('.online-count')).toBe('0');
  });

  it('shows what is valid of malformed backend data instead of blanking', async () => {
    backend
      .route('GET', url('profiles'), envelope([null, { name: 'Odd', displayName: { x: 1 }, gameVersion: 5,
        servers: 'many', fullDescription: ['x'] }, 'text', builds[1]]))
      .route('GET', url('integrations/news/list'), envelope([{ title: { t: 1 }, content: 7, date: 'someday' }]))
      .route('GET', url('profiles/Odd/mods/optionals'), envelope([]));
    const ui = await show();
    expect(ui.$$('.profile-name').map((e) => e.textContent)).toEqual(['Odd', 'Магия и древние руины']);
    expect(ui.$$('.profile-online-count').map((e) => e.textContent)).toEqual(['0 чел.', '21 чел.']);
    expect(ui.$$('.news-frame')).toHaveLength(1);
    expect(ui.text('.news-item-date')).toBe('');
    await openFirstBuild(ui);
    expect(ui.text('.server-desc-content')).toBe('Описание отсутствует');
  });

  it('gives the viewer the fallback skin by the player name and keeps the frame without WebGL', async () => {
    expect(fallbackSkinUrl).toMatch(/\/skin\/$/);
    expect(fallbackSkin('Стра/нник')).toBe(`${fallbackSkinUrl}%D0%A1%D1%82%D1%80%D0%B0%2F%D0%BD%D0%BD%D0%B8%D0%BA`);
    const ui = await show();
    // The viewer's code is a chunk of its own; its first import here can take
    // longer than the screen's own requests on a busy machine.
    await waitFor(() => expect(ui.$('.skin-frame .skin-viewer-container canvas.skin-canvas')).not.toBeNull(), {
      timeout: 15_000,
    });
    // jsdom has no WebGL: the buttons do nothing to a viewer, their captions still follow.
    fireEvent.click(ui.$('[title="Ходьба"]'));
    fireEvent.click(ui.$('[title="2D вид"]'));
    fireEvent.click(ui.$('[title="Повернуть"]'));
    expect(ui.text('.skin-ctrl-btn.play-btn')).toBe('⏸');
    expect(ui.$('[title="Остановить"]').classList.contains('active')).toBe(true);
    expect(ui.$('[title="3D вид"]').textContent).toBe('2D');
  }, 20_000);
});

describe('MainScreen links', () => {
  it('opens the account page and the community link in the browser; failures reach the console only', async () => {
    const opened = [];
    host.on('plugin:shell|open', ({ path }) => {
      opened.push(path);
      return path === communityLinkUrl ? Promise.reject('no browser') : null;
    });
    const ui = await show();
    fireEvent.click([...ui.$$('.profile-custom-btn')].find((b) => b.textContent === 'ЛИЧНЫЙ КАБИНЕТ'));
    const link = ui.$('a.header-social.discord-link');
    expect(link.title).toBe('Discord');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    // The opener is a chunk of its own, loaded on first use.
    await vi.waitFor(() => expect(opened).toHaveLength(2), { timeout: 5000 });
    await settle();
    expect(opened).toEqual([accountPageUrl, communityLinkUrl]);
    expect(console.error).toHaveBeenCalledWith('Failed to open Discord link:', 'no browser');
  });

  it('has the account page at "/cabinet" in both build profiles', () => {
    for (const profile of Object.values(buildSettings.profiles)) {
      expect(new URL(profile.accountPageUrl).pathname).toBe('/cabinet');
    }
  });
});

describe('MainScreen views', () => {
  it('opens a build in the detail view, switches builds in the strip and goes back', async () => {
    const ui = await show();
    await openFirstBuild(ui);
    expect(ui.$('.overview-header')).toBeNull();
    for (const cls of ['.overview-columns', '.column-left', '.column-center', '.column-right']) {
      expect(ui.$(cls).classList.contains('detail-view')).toBe(true);
    }
    expect(ui.$('.description-column').classList.contains('active')).toBe(true);
    expect(ui.$('.server-mini-footer').classList.contains('visible')).toBe(true);
    expect(ui.$('.online-badge.detail-mode')).not.toBeNull();
    expect(ui.text('.server-desc-title')).toBe('Quorvalen HiTech');
    expect(ui.text('.server-desc-content')).toBe('Заводы и энергия');
    expect(ui.$$('.mini-server-name').map((e) => e.textContent)).toEqual(['Quorvalen HiTech', 'Магия и...']);
    expect(ui.$$('.mini-server-online').map((e) => e.textContent)).toEqual(['49 онлайн', '21 онлайн']);

    fireEvent.click(ui.$$('.mini-server-frame')[1]);
    await settle();
    expect(ui.text('.server-desc-title')).toBe('Магия и древние руины');
    expect(ui.$$('.mini-server-frame')[1].classList.contains('active')).toBe(true);

    fireEvent.click([...ui.$$('.profile-custom-btn')].find((b) => b.textContent === 'НАЗАД'));
    expect(ui.$('.overview-header')).not.toBeNull();
    expect(ui.$('.overview-columns').classList.contains('detail-view')).toBe(false);
  });

  it('shows the settings view from НАСТРОЙКИ and returns to the detail', async () => {
    const ui = await show();
    await openFirstBuild(ui);
    fireEvent.click(ui.$('.settings-btn-high'));
    await settle();
    expect(ui.$('.settings-view.active')).not.toBeNull();
    expect(ui.$('.overview-main')).toBeNull();
    fireEvent.click([...ui.$$('.profile-custom-btn')].find((b) => b.textContent === 'Назад'));
    await settle();
    expect(ui.$('.description-column.active')).not.toBeNull();
  });
});

describe('MainScreen launch', () => {
  const playButton = (ui) => ui.$('.play-btn.profile-custom-btn');

  it('sends launch_game with the exact arguments and shows the progress card', async () => {
    localStorage.setItem('quorvalen_settings', JSON.stringify({ ram: 6144, isAutoRam: true, winWidth: 1280,
      winHeight: 720, installPath: '/games/q', isFullscreen: true }));
    const ui = await show();
    await openFirstBuild(ui);
    fireEvent.click(playButton(ui));
    await settle();
    expect(launches).toEqual([{
      profile: 'HiTech', accessToken: 'tok', userName: 'Steve', userUuid: 'u-1', ram: 4096, width: 1280,
      height: 720, fullScreen: true, hwid: hardwareId, optionalMods: ['minimap'], installPath: '/games/q',
    }]);
    expect(console.log).toHaveBeenCalledWith('Launching profile:', 'HiTech');
    expect(playButton(ui).textContent).toBe('ЗАПУЩЕНО');
    expect(playButton(ui).disabled).toBe(true);
    expect(ui.text('.notification-frame.type-update .notification-label')).toBe('ПОДГОТОВКА...');
    expect(ui.text('.notification-percentage')).toBe('0%');
  });

  it('starts one launch on a fast double click', async () => {
    const ui = await show();
    await openFirstBuild(ui);
    const button = playButton(ui);
    fireEvent.click(button);
    fireEvent.click(button);
    await settle();
    expect(launches).toHaveLength(1);
  });

  it('follows the status lines and ends the run on FINISHED', async () => {
    const ui = await show();
    await openFirstBuild(ui);
    fireEvent.click(playButton(ui));
    await settle();
    await line('{"Status":"INITIALIZING","Message":"проверка файлов"}\n');
    expect(ui.text('.notification-label')).toBe('ПРОВЕРКА ФАЙЛОВ');
    await line('{"Status":"PROGRESS","Message":"загрузка","Progress":42.5}\r\n');
    expect(ui.text('.notification-label')).toBe('ЗАГРУЗКА');
    expect(ui.text('.notification-percentage')).toBe('43%');
    expect(ui.$('.triangle-bar').getAttribute('stroke-dashoffset')).toBe(String(135 - 0.425 * 135));
    await line('{"Status":"finished"}');
    expect(playButton(ui).textContent).toBe('ЗАПУЩЕНО');
    await line('{"Status":"FINISHED","Message":"done","Progress":100}');
    expect(playButton(ui).textContent).toBe('ИГРАТЬ');
    expect(ui.$('.notification-container')).toBeNull();
  });

  it('renders a burst of lines once, with the last line\'s progress', async () => {
    const ui = await show();
    await openFirstBuild(ui);
    fireEvent.click(playButton(ui));
    await settle();
    const seen = [];
    const observer = new MutationObserver(() => seen.push(ui.text('.notification-percentage')));
    observer.observe(ui.$('.notification-container'), { subtree: true, characterData: true, childList: true });
    await act(async () => {
      for (let i = 1; i <= 500; i++) host.emitEvent('sidecar-log', `{"Status":"PROGRESS","Progress":${i / 5}}`);
      await new Promise((r) => requestAnimationFrame(r));
    });
    observer.disconnect();
    expect(ui.text('.notification-percentage')).toBe('100%');
    expect(new Set(seen).size).toBeLessThanOrEqual(2);
  });

  it('shows the error card on ERROR and closes it with the cross; a new launch keeps it', async () => {
    const ui = await show();
    await openFirstBuild(ui);
    fireEvent.click(playButton(ui));
    await settle();
    await line('{"Status":"ERROR"}');
    expect(ui.text('.type-error .notification-label')).toBe('ОШИБКА');
    expect(ui.text('.type-error .notification-desc')).toBe('Неизвестная ошибка');
    expect(ui.$('.type-update')).toBeNull();
    expect(playButton(ui).textContent).toBe('ИГРАТЬ');
    fireEvent.click(playButton(ui));
    await settle();
    expect(ui.$$('.notification-frame').map((e) => e.className)).toEqual([
      'notification-frame type-update', 'notification-frame type-error']);
    fireEvent.click(ui.$('.notification-close'));
    expect(ui.$('.type-error')).toBeNull();
    expect(ui.$('.type-update')).not.toBeNull();
  });

  it('ends the run on a rejected launch and tells only the console', async () => {
    host.on('launch_game', () => Promise.reject('missing argument userUuid'));
    const ui = await show({ user: { accessToken: 'tok', name: 'Steve' } });
    await openFirstBuild(ui);
    fireEvent.click(playButton(ui));
    await settle();
    expect(console.error).toHaveBeenCalledWith('Launch failed:', 'missing argument userUuid');
    expect(host.calls.find((c) => c.cmd === 'launch_game').args).not.toHaveProperty('userUuid');
    expect(playButton(ui).textContent).toBe('ИГРАТЬ');
    expect(ui.$('.notification-container')).toBeNull();
  });

  it('does nothing when the selected build is gone after a refresh', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const ui = await show();
      fireEvent.click(ui.$$('.profile-frame')[1]);
      backend.route('GET', url('profiles'), envelope([builds[0]]));
      await act(() => vi.advanceTimersByTimeAsync(30_000));
      await settle();
      expect(ui.text('.server-desc-title')).toBe('Загрузка...');
      expect(ui.text('.server-desc-content')).toBe('Описание отсутствует');
      fireEvent.click(playButton(ui));
      await settle();
      expect(launches).toEqual([]);
      expect(ui.$$('.mini-server-frame')).toHaveLength(1);
      // Nor is a mods list loaded for it.
      const reads = host.calls.filter((c) => c.cmd === 'get_enabled_mods').length;
      await act(() => vi.advanceTimersByTimeAsync(30_000));
      await settle();
      expect(host.calls.filter((c) => c.cmd === 'get_enabled_mods')).toHaveLength(reads);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('MainScreen refresh ticks', () => {
  const profileRequests = () => backend.requests.filter((r) => r.url === url('profiles')).length;

  it('starts no refresh while one is under way, and none while the window is hidden until it shows', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    window.__QVL_TEST__ = { refreshIntervalMs: 1000 };
    let hidden = false;
    const visibility = vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden);
    try {
      const ui = await show();
      expect(profileRequests()).toBe(1);
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(profileRequests()).toBe(2);

      // A refresh that hangs is not piled upon by the next ticks.
      backend.route('GET', url('profiles'), answer.hanging());
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(profileRequests()).toBe(3);
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(profileRequests()).toBe(3);
      // After a whole normal interval it counts as hung and a new one starts.
      backend.route('GET', url('profiles'), envelope(builds));
      await act(() => vi.advanceTimersByTimeAsync(25_000));
      expect(profileRequests()).toBe(4);

      hidden = true;
      const before = profileRequests();
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(profileRequests()).toBe(before);
      hidden = false;
      document.dispatchEvent(new Event('visibilitychange'));
      await settle();
      expect(profileRequests()).toBe(before + 1);
      expect(ui.$$('.profile-frame')).toHaveLength(2);
    } finally {
      delete window.__QVL_TEST__;
      visibility.mockRestore();
      vi.useRealTimers();
    }
  });
});

describe('MainScreen broken records', () => {
  it('shows a card again once a refresh brings a valid record to the place of one that failed', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      // A date no engine can read as a date: rendering the card throws.
      const unreadable = { title: 'Сбой', content: 'x', date: { toString: 0, valueOf: 0 } };
      backend.route('GET', url('integrations/news/list'), envelope([unreadable, ...news]));
      const ui = await show();
      expect(ui.$$('.news-item-title').map((e) => e.textContent)).toEqual(['Сезон']);
      expect(console.error).toHaveBeenCalledWith('Record not shown:', expect.any(TypeError));

      backend.route('GET', url('integrations/news/list'), envelope([{ ...unreadable, date: '2025-03-20' }, ...news]));
      await act(() => vi.advanceTimersByTimeAsync(30_000));
      await settle();
      expect(ui.$$('.news-item-title').map((e) => e.textContent)).toEqual(['Сбой', 'Сезон']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('MainScreen optional mods on refresh', () => {
  const enabledReads = () => host.calls.filter((c) => c.cmd === 'get_enabled_mods').length;
  const boxes = (ui) => ui.$$('.mod-item').map((row) =>
    [row.querySelector('.mod-name').textContent, row.querySelector('.mod-checkbox').classList.contains('checked')]);
  const tick = () => act(() => vi.advanceTimersByTimeAsync(30_000));
  let folder;

  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backend.route('GET', url('profiles/HiTech/mods/optionals'),
      envelope([{ id: 1, name: 'minimap' }, { id: 2, name: 'shaders' }]));
    folder = () => ['minimap-optional-mod'];
    host.on('get_enabled_mods', () => folder());
  });
  afterEach(() => vi.useRealTimers());

  async function openSettings(ui) {
    fireEvent.click(ui.$('.settings-btn-high'));
    await settle();
  }

  it('reads the folder again on a tick with unchanged builds; the old list stays while that load is under way', async () => {
    const ui = await show();
    await openFirstBuild(ui);
    // Changed builds load the mods once, not once for the change and once for the tick.
    backend.route('GET', url('profiles'), envelope([{ ...builds[0], servers: [{ online: 3 }] }, builds[1]]));
    let reads = enabledReads();
    await tick();
    await settle();
    expect(ui.text('.online-badge.detail-mode .online-count')).toBe('24');
    expect(enabledReads()).toBe(reads + 1);

    await openSettings(ui);
    expect(boxes(ui)).toEqual([['minimap', true], ['shaders', false]]);
    reads = enabledReads();

    let answer;
    folder = () => new Promise((resolve) => { answer = resolve; });
    await tick();
    await settle();
    expect(enabledReads()).toBe(reads + 1);
    expect(boxes(ui)).toEqual([['minimap', true], ['shaders', false]]);

    await act(async () => answer(['minimap-optional-mod', 'shaders-optional-mod']));
    await settle();
    expect(boxes(ui)).toEqual([['minimap', true], ['shaders', true]]);
  });

  it('the next tick puts right a failed load and a switch the folder does not show', async () => {
    folder = () => Promise.reject('scan failed');
    const ui = await show();
    await openFirstBuild(ui);
    await openSettings(ui);
    expect(ui.text('.no-mods-message')).toBe('Здесь сейчас нет модов');

    folder = () => ['minimap-optional-mod'];
    await tick();
    await settle();
    expect(boxes(ui)).toEqual([['minimap', true], ['shaders', false]]);

    // The switch's sidecar leaves the folder as it was.
    host.on('toggle_optional_mod', () => 'Sidecar toggle mod started');
    fireEvent.click(ui.$$('.mod-item .mod-checkbox')[1]);
    await settle();
    expect(boxes(ui)).toEqual([['minimap', true], ['shaders', true]]);
    await tick();
    await settle();
    expect(boxes(ui)).toEqual([['minimap', true], ['shaders', false]]);
  });
});

describe('MainScreen leaving', () => {
  it('signs out from the header and removes the listener', async () => {
    const ui = await show();
    fireEvent.click(ui.$('.logout-button'));
    expect(ui.onLogout).toHaveBeenCalledOnce();
    ui.view.unmount();
    await settle();
    expect(host.commands()).toContain('plugin:event|unlisten');
  });

  it('removes a listener whose registration completes after the screen was left', async () => {
    let register;
    host.on('plugin:event|listen', () => new Promise((resolve) => { register = () => resolve(7); }));
    const ui = await show();
    ui.view.unmount();
    await act(async () => register());
    await settle();
    expect(host.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'sidecar-log', eventId: 7 } }]);
  });
});
