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
    localStorage.setItem('quorvalen_settings', '{"ram":4096}');
    backend.route('POST', url('integrations/auth/checkToken'), answer.json({ statusCode: 200, data: user }));
    const view = await start('/');
    expect(window.location.pathname).toBe('/overview');
    expect(view.container.textContent).toContain('Steve');

    const requests = backend.requests.length;
    const hwid = localStorage.getItem('quorvalen_hwid');
    fireEvent.click(view.container.querySelector('.main-screen button'));
    expect(window.location.pathname).toBe('/');
    expect(localStorage.getItem('quorvalen_user')).toBeNull();
    expect(localStorage.getItem('quorvalen_settings')).toBe('{"ram":4096}');
    expect(localStorage.getItem('quorvalen_hwid')).toBe(hwid);
    expect(backend.requests).toHaveLength(requests);
  });

  it('stores the user on sign-in and leads to "/overview"', async () => {
    const view = await start('/');
    backend.route('POST', url('integrations/auth/signin'), answer.json({ statusCode: 200, data: user }));
    const inputs = view.container.querySelectorAll('.login-form input');
    fireEvent.change(inputs[0], { target: { value: 'steve' } });
    fireEvent.change(inputs[1], { target: { value: 'pw' } });
    fireEvent.submit(view.container.querySelector('.login-form'));
    await act(() => vi.runAllTimersAsync());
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
