import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answer, installFakeBackend } from '../bridge/fakeHost.js';
import { backendBaseUrl } from '../settings.js';
import LoginScreen from './LoginScreen.jsx';

const SIGN_IN = `${backendBaseUrl}/api/v1/integrations/auth/signin`;
const user = { accessToken: 'tok', name: 'Steve', uuid: 'u-1' };

let backend;
let onLogin;
beforeEach(() => {
  backend = installFakeBackend();
  onLogin = vi.fn();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  backend.host.verify();
  backend.host.uninstall();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
});

function renderScreen() {
  const view = render(<LoginScreen onLogin={onLogin} />);
  const inputs = view.container.querySelectorAll('.login-form input');
  return {
    view,
    login: inputs[0],
    password: inputs[1],
    submit: () => view.container.querySelector('.login-form button[type="submit"]'),
    error: () => view.container.querySelector('.login-error-text')?.textContent ?? null,
    layer: () => view.container.querySelector('.overlay-2fa'),
    codeInput: () => view.container.querySelector('.input-2fa'),
    confirm: () => view.container.querySelector('.btn-primary'),
  };
}

async function signInWith(ui, login, password) {
  fireEvent.change(ui.login, { target: { value: login } });
  fireEvent.change(ui.password, { target: { value: password } });
  fireEvent.submit(ui.view.container.querySelector('.login-form'));
  await settle();
}

describe('LoginScreen first step', () => {
  it('keeps the button disabled and sends nothing for a login of blanks', async () => {
    const ui = renderScreen();
    fireEvent.change(ui.login, { target: { value: '   ' } });
    expect(ui.submit().disabled).toBe(true);
    fireEvent.submit(ui.view.container.querySelector('.login-form'));
    await settle();
    expect(backend.requests).toHaveLength(0);
  });

  it('signs in with the login as typed and an empty password', async () => {
    backend.route('POST', SIGN_IN, answer.json({ statusCode: 200, data: user }));
    const ui = renderScreen();
    await signInWith(ui, ' steve ', '');
    expect(JSON.parse(backend.requests[0].body)).toEqual({ login: ' steve ', password: '', accessToken: '' });
    expect(onLogin).toHaveBeenCalledTimes(1);
    expect(onLogin).toHaveBeenCalledWith(user);
  });

  it.each([
    ['joined errors win over the message', { statusCode: 400, message: 'Bad', errors: ['Неверный логин', 'или пароль'] }, 'Неверный логин, или пароль'],
    ['the message without errors', { statusCode: 400, message: 'Аккаунт заблокирован', errors: [] }, 'Аккаунт заблокирован'],
    ['the fallback without either', { statusCode: 401 }, 'Ошибка авторизации'],
    ['status 200 without data shows its message', { statusCode: 200, message: 'Нет данных' }, 'Нет данных'],
    ['an HTML answer shows the substituted errors', null, 'Сервер вернул HTML вместо JSON. Возможно, произошла ошибка на стороне сервера или прокси.'],
  ])('shows %s', async (_, envelope, text) => {
    backend.route('POST', SIGN_IN, envelope ? answer.json(envelope) : answer.html(502));
    const ui = renderScreen();
    await signInWith(ui, 'steve', 'pw');
    expect(ui.error()).toBe(text);
    expect(onLogin).not.toHaveBeenCalled();
    expect(ui.submit().disabled).toBe(false);
  });

  it('shows the connection text for a host failure', async () => {
    backend.route('POST', SIGN_IN, answer.refused());
    const ui = renderScreen();
    await signInWith(ui, 'steve', 'pw');
    expect(ui.error()).toBe('Ошибка подключения к серверу');
  });

  it('opens the two-factor layer when data asks for it, whatever the status', async () => {
    backend.route('POST', SIGN_IN, answer.json({ statusCode: 403, data: { has2Fa: true } }));
    const ui = renderScreen();
    await signInWith(ui, 'steve', 'pw');
    expect(ui.layer()).not.toBeNull();
    expect(onLogin).not.toHaveBeenCalled();
  });
});

describe('LoginScreen second step', () => {
  async function openLayer() {
    backend.route('POST', SIGN_IN, answer.json({ statusCode: 200, data: { has2Fa: true } }));
    const ui = renderScreen();
    await signInWith(ui, 'steve', 'pw');
    return ui;
  }

  const submitCode = async (ui, code) => {
    fireEvent.change(ui.codeInput(), { target: { value: code } });
    fireEvent.submit(ui.codeInput().closest('form'));
    await settle();
  };

  it('keeps the layer open with the code cleared after a refused code', async () => {
    const ui = await openLayer();
    backend.route('POST', SIGN_IN, answer.json({ statusCode: 400, errors: ['ignored'] }));
    fireEvent.change(ui.codeInput(), { target: { value: '12345' } });
    expect(ui.confirm().disabled).toBe(true);
    await submitCode(ui, '123456');
    expect(JSON.parse(backend.requests[1].body)).toEqual({
      login: 'steve', password: 'pw', twoFactorCode: '123456', accessToken: '',
    });
    expect(ui.layer()).not.toBeNull();
    expect(ui.error()).toBe('Неверный код 2FA');
    expect(ui.codeInput().value).toBe('');
    expect(ui.confirm().disabled).toBe(true);
  });

  it('sends five digits and a blank as typed; six blanks send nothing', async () => {
    const ui = await openLayer();
    await submitCode(ui, '      ');
    expect(backend.requests).toHaveLength(1);
    backend.route('POST', SIGN_IN, answer.json({ statusCode: 200, data: user }));
    await submitCode(ui, '12345 ');
    expect(JSON.parse(backend.requests[1].body).twoFactorCode).toBe('12345 ');
    expect(onLogin).toHaveBeenCalledWith(user);
    expect(ui.layer()).toBeNull();
  });

  it('shows the host failure text and clears the code', async () => {
    const ui = await openLayer();
    backend.route('POST', SIGN_IN, answer.refused());
    await submitCode(ui, '654321');
    expect(ui.error()).toBe('Ошибка подключения к серверу');
    expect(ui.codeInput().value).toBe('');
    expect(ui.layer()).not.toBeNull();
  });

  it('keeps Tab and Shift+Tab inside the layer and the card beneath out of reach', async () => {
    const ui = await openLayer();
    const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey });
    expect(document.activeElement).toBe(ui.codeInput());
    // Only the code field can take focus while the confirm button is disabled.
    tab();
    expect(document.activeElement).toBe(ui.codeInput());
    fireEvent.change(ui.codeInput(), { target: { value: '123456' } });
    tab();
    expect(document.activeElement).toBe(ui.confirm());
    tab();
    expect(document.activeElement).toBe(ui.codeInput());
    tab(true);
    expect(document.activeElement).toBe(ui.confirm());
    // Shift+Tab as WebKitGTK reports it.
    fireEvent.keyDown(document.activeElement, { key: 'Unidentified', code: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(ui.codeInput());
    // Focus that was outside the layer (a click on the title bar, say) comes back into it.
    ui.login.focus();
    tab();
    expect(document.activeElement).toBe(ui.codeInput());

    expect(ui.view.container.querySelector('.login-form').hasAttribute('inert')).toBe(true);
    // Enter in a field beneath would submit the card: it sends nothing now.
    fireEvent.submit(ui.view.container.querySelector('.login-form'));
    await settle();
    expect(backend.requests).toHaveLength(1);
  });

  it('gives the card back its keyboard once the layer has closed', async () => {
    const ui = await openLayer();
    backend.route('POST', SIGN_IN, answer.json({ statusCode: 200, data: user }));
    await submitCode(ui, '123456');
    expect(ui.layer()).toBeNull();
    expect(ui.view.container.querySelector('.login-form').hasAttribute('inert')).toBe(false);
    ui.login.focus();
    const event = fireEvent.keyDown(ui.login, { key: 'Tab' });
    expect(event).toBe(true);  // not held back
  });
});
