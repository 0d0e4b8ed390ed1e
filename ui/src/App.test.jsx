import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from './App.jsx';
import { answer, installFakeBackend } from './bridge/fakeHost.js';
import { backendBaseUrl } from './settings.js';

const url = (path) => `${backendBaseUrl}/api/v1/${path}`;
const user = { accessToken: 'tok', name: 'Steve', uuid: 'u-1' };

let backend;
beforeEach(() => {
  vi.useFakeTimers();
  backend = installFakeBackend();
  backend.route('GET', url('integrations/sentry/dsn'), answer.json({}));
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  backend.host.verify();
  backend.host.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

// What the main screen asks for when it is shown.
function answerMainScreen() {
  for (const path of ['profiles', 'integrations/news/list', 'mods/details', 'users/info/Steve']) {
    backend.route('GET', url(path), answer.json({ statusCode: 200, data: null }));
  }
  backend.host.on('get_system_ram', () => 8192);
  backend.host.on('plugin:event|listen', () => 1);
  backend.host.on('plugin:event|unlisten', () => null);
}

async function start(path) {
  window.history.replaceState(null, '', path);
  const view = render(<App />);
  expect(view.container.querySelector('.splash-screen')).not.toBeNull();
  await act(() => vi.runAllTimersAsync());
  return view;
}

describe('App routes', () => {
  it('shows the sign-in screen at "/" and sends "/overview" back there', async () => {
    const view = await start('/overview');
    expect(window.location.pathname).toBe('/');
    expect(view.container.querySelector('.login-page')).not.toBeNull();
    expect(view.container.querySelector('.titlebar[data-qvl-drag-region="true"]')).not.toBeNull();
    expect(view.container.querySelector('.titlebar-controls').hasAttribute('data-qvl-drag-region')).toBe(false);
  });

  it('shows nothing but the title bar on a path without a route', async () => {
    const view = await start('/no/such/page');
    expect(view.container.querySelector('.titlebar')).not.toBeNull();
    expect(view.container.querySelector('.app-content').children).toHaveLength(0);
  });

  it('goes from a restored sign-in at "/" to "/overview", and back on sign-out', async () => {
    localStorage.setItem('quorvalen_user', JSON.stringify(user));
    localStorage.setItem('quorvalen_settings', '{"ram":4096,"isAutoRam":false}');
    backend.route('POST', url('integrations/auth/checkToken'), answer.json({ statusCode: 200, data: user }));
    answerMainScreen();
    window.history.replaceState(null, '', '/');
    const view = render(<App />);
    // The screen's refresh timer repeats for ever: run the start-up's timers only.
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(window.location.pathname).toBe('/overview');
    expect(view.container.querySelector('.overview-page')).not.toBeNull();

    const hwid = localStorage.getItem('quorvalen_hwid');
    fireEvent.click(view.container.querySelector('.logout-button'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    const requests = backend.requests.length;
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(window.location.pathname).toBe('/');
    expect(localStorage.getItem('quorvalen_user')).toBeNull();
    expect(JSON.parse(localStorage.getItem('quorvalen_settings'))).toMatchObject({ ram: 4096, isAutoRam: false });
    expect(localStorage.getItem('quorvalen_hwid')).toBe(hwid);
    // The screen's timer stopped with it.
    expect(backend.requests).toHaveLength(requests);
  });

  it('stores the user on sign-in and leads to "/overview"', async () => {
    const view = await start('/');
    backend.route('POST', url('integrations/auth/signin'), answer.json({ statusCode: 200, data: user }));
    const inputs = view.container.querySelectorAll('.login-form input');
    fireEvent.change(inputs[0], { target: { value: 'steve' } });
    fireEvent.change(inputs[1], { target: { value: 'pw' } });
    answerMainScreen();
    fireEvent.submit(view.container.querySelector('.login-form'));
    // The main screen's refresh timer repeats for ever.
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(JSON.parse(localStorage.getItem('quorvalen_user'))).toEqual(user);
    expect(window.location.pathname).toBe('/overview');
  });
});

describe('TitleBar', () => {
  it('asks the window shell to minimise, toggle maximise and close', async () => {
    const view = await start('/nowhere');
    const seen = [];
    for (const command of ['minimize', 'toggle_maximize', 'close']) {
      backend.host.on(`plugin:window|${command}`, (args) => {
        seen.push([command, args]);
        return null;
      });
    }
    const buttons = view.container.querySelectorAll('.titlebar-btn');
    expect([...buttons].map((b) => b.textContent)).toEqual(['─', '□', '✕']);
    expect(buttons[2].classList.contains('titlebar-close')).toBe(true);
    buttons.forEach((button) => fireEvent.click(button));
    await act(() => vi.runAllTimersAsync());
    expect(seen).toEqual([
      ['minimize', { label: 'main' }],
      ['toggle_maximize', { label: 'main' }],
      ['close', { label: 'main' }],
    ]);
  });
});
