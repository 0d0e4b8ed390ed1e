// The sign-in screen: login and password, then a six-digit code when the
// account has a second factor. It stores nothing; `onLogin` gets the user.
import { useEffect, useRef, useState } from 'react';
import { signIn, signInWithCode } from '../api/BackendApiClient.js';
import { CyberInput, GlassFrame, ProfileButton, ShaderBackground } from '../kit/index.js';

// Host-side failures arrive as plain texts; failures raised in the page's
// own script as Error objects, whose message is shown as it is.
function failureText(failure) {
  return failure instanceof Error ? failure.message : 'Ошибка подключения к серверу';
}

const FOCUSABLE = 'input:not([disabled]), button:not([disabled]), [tabindex]:not([tabindex="-1"])';

// While the two-factor layer is open, Tab and Shift+Tab go round its own
// controls only, wherever the focus was, so nothing beneath it is reached.
function useFocusTrap(layerRef, active) {
  useEffect(() => {
    if (!active) return undefined;
    const onKeyDown = (event) => {
      const layer = layerRef.current;
      // WebKitGTK reports Shift+Tab as key "Unidentified" with code "Tab".
      const isTab = event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
      if (!isTab || !layer) return;
      const controls = [...layer.querySelectorAll(FOCUSABLE)];
      event.preventDefault();
      if (controls.length === 0) return;
      const at = controls.indexOf(document.activeElement);
      const last = controls.length - 1;
      let next;
      if (event.shiftKey) next = at <= 0 ? last : at - 1;
      else next = at < 0 || at === last ? 0 : at + 1;
      controls[next].focus();
    };
    document.addEventListener('keydown', onKeyDown, true);
    return () => document.removeEventListener('keydown', onKeyDown, true);
  }, [layerRef, active]);
}

function ErrorFrame({ text, style }) {
  return (
    <GlassFrame
      className="login-error-frame"
      bevel={10}
      opacity={0.1}
      backgroundColor="rgba(255, 0, 0, 0.2)"
      borderColor="#ff4444"
      borderOpacity={0.6}
      style={style}
    >
      <div className="login-error-text">{text}</div>
    </GlassFrame>
  );
}

export default function LoginScreen({ onLogin }) {
  const [login, setLogin] = useState('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [twoFactor, setTwoFactor] = useState(false);
  const [error, setError] = useState('');
  // The second step repeats the credentials of the first, whatever the card
  // beneath the layer holds by then.
  const [firstStep, setFirstStep] = useState({ login: '', password: '' });
  const layerRef = useRef(null);
  useFocusTrap(layerRef, twoFactor);

  const submitCredentials = async (event) => {
    event.preventDefault();
    // The card lies beneath the open two-factor layer: it sends nothing then.
    if (twoFactor || login.trim() === '') return;
    setBusy(true);
    setError('');
    try {
      const answer = await signIn(login, password);
      if (answer.data && answer.data.has2Fa) {
        // Tested before the status: such an answer never becomes the user.
        setFirstStep({ login, password });
        setTwoFactor(true);
        setCode('');
        return;
      }
      if (answer.data && answer.statusCode === 200) {
        onLogin(answer.data);
        return;
      }
      let text = answer.message || 'Ошибка авторизации';
      if (Array.isArray(answer.errors) && answer.errors.length > 0) text = answer.errors.join(', ');
      setError(String(text));
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const submitTwoFactorCode = async (event) => {
    event.preventDefault();
    if (code.trim() === '') return;
    setBusy(true);
    setError('');
    try {
      const answer = await signInWithCode(firstStep.login, firstStep.password, code);
      if (answer.data && answer.statusCode === 200) {
        setTwoFactor(false);
        onLogin(answer.data);
        return;
      }
      setError(String(answer.message || 'Неверный код 2FA'));
      setCode('');
    } catch (failure) {
      setError(failureText(failure));
      setCode('');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="login-page">
      <ShaderBackground />
      <img src="/assets/images/background.png" alt="" className="login-bg-image" />
      <div className="login-bg-overlay" />
      <GlassFrame
        className="login-card"
        style={{ width: '420px', height: '350px', display: 'flex', flexDirection: 'column' }}
        bevel={30}
        opacity={0.1}
        blur={20}
      >
        <img src="/assets/images/qvl.png" alt="Quorvalen" className="login-logo-image" />
        <form className="login-form" onSubmit={submitCredentials} inert={twoFactor}>
          <CyberInput value={login} onChange={setLogin} placeholder="Логин" autoFocus />
          <CyberInput value={password} onChange={setPassword} placeholder="Пароль" type="password" />
          {error ? <ErrorFrame text={error} style={{ padding: '10px 15px', marginBottom: '20px' }} /> : null}
          <ProfileButton
            type="submit"
            text={busy ? 'ЗАГРУЗКА...' : 'АВТОРИЗОВАТЬСЯ'}
            disabled={login.trim() === '' || busy}
          />
          {busy ? <div className="loading-bar" /> : null}
        </form>
      </GlassFrame>

      {twoFactor ? (
        <div className="overlay-2fa" ref={layerRef}>
          <GlassFrame
            className="modal-2fa"
            style={{ width: '350px', padding: '40px' }}
            bevel={20}
            opacity={0.1}
            blur={10}
          >
            <h2>Двухфакторная аутентификация</h2>
            <p>Введите 6-значный код из приложения-аутентификатора</p>
            <form onSubmit={submitTwoFactorCode}>
              <input
                type="text"
                className="input-2fa"
                placeholder="000000"
                maxLength={6}
                value={code}
                onChange={(e) => setCode(e.target.value)}
                autoFocus
              />
              {error ? <ErrorFrame text={error} style={{ padding: '8px 12px', margin: '15px 0' }} /> : null}
              <button type="submit" className="btn-primary" disabled={busy || code.length < 6}>
                {busy ? <span className="spinner" /> : 'Подтвердить'}
              </button>
            </form>
          </GlassFrame>
        </div>
      ) : null}
    </div>
  );
}
