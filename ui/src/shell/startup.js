// The start-up sequence shown on the splash screen: probe the server, then
// restore a stored sign-in. It runs once, when the page first mounts.
export const USER_KEY = 'quorvalen_user';

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `ui` receives the splash state and the outcome: setStatus(text),
// setProgress(n), setError(text), setUser(user), setPhase(phase).
// `api` is the backend client (checkServer, verifyAccessToken). Local storage
// is reached inside the sequence, so a page that may not use it gets the
// start-up error like any other failure.
export async function runStartupSequence(ui, api, getStorage = () => window.localStorage) {
  try {
    ui.setStatus('Проверка сервера...');
    ui.setProgress(-1);
    await wait(500);

    if (!(await api.checkServer())) {
      ui.setStatus('Сервер недоступен. Продолжение в автономном режиме...');
      await wait(1500);
      ui.setPhase('ready');
      return;
    }

    ui.setStatus('Восстановление сессии...');
    ui.setProgress(-1);
    const storage = getStorage();
    const stored = storage.getItem(USER_KEY);
    if (stored !== null) {
      try {
        const parsed = JSON.parse(stored);
        if (parsed && typeof parsed === 'object' && parsed.accessToken) {
          const answer = await api.verifyAccessToken(parsed.accessToken);
          if (answer.statusCode === 200 && answer.data) {
            ui.setUser(answer.data);
            ui.setStatus('Сессия восстановлена: ' + answer.data.name);
            await wait(600);
          } else {
            storage.removeItem(USER_KEY);
          }
        }
      } catch (error) {
        console.error('Session restoration error:', error);
        storage.removeItem(USER_KEY);
      }
    }

    ui.setStatus('Запуск...');
    ui.setProgress(100);
    await wait(400);
    ui.setPhase('ready');
  } catch (error) {
    console.error('Startup error:', error);
    ui.setError('Ошибка при запуске: ' + String(error));
    await wait(3000);
    ui.setPhase('ready');
  }
}
