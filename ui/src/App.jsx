// The page's root: the splash while the start-up sequence runs, then the
// routes of the signed-in or signed-out player.
import { useEffect, useRef, useState } from 'react';
import { BrowserRouter, Navigate, Route, Routes } from 'react-router';
import * as api from './api/BackendApiClient.js';
import LoginScreen from './screens/LoginScreen.jsx';
import Designer from './screens/designer/Designer.jsx';
import MainScreen from './screens/main/MainScreen.jsx';
import SplashScreen from './shell/SplashScreen.jsx';
import TitleBar from './shell/TitleBar.jsx';
import { USER_KEY, runStartupSequence } from './shell/startup.js';

export default function App() {
  const [user, setUser] = useState(null);
  const [phase, setPhase] = useState('splash');
  const [statusText, setStatusText] = useState('Запуск...');
  const [progress, setProgress] = useState(-1);
  const [error, setError] = useState(null);
  const started = useRef(false);

  useEffect(() => {
    // Once per page load, also under strict mode's double mount.
    if (started.current) return;
    started.current = true;
    runStartupSequence(
      { setStatus: setStatusText, setProgress, setError, setUser, setPhase },
      api,
    );
  }, []);

  const handleLogin = (signedIn) => {
    setUser(signedIn);
    localStorage.setItem(USER_KEY, JSON.stringify(signedIn));
  };

  const handleLogout = () => {
    setUser(null);
    localStorage.removeItem(USER_KEY);
  };

  if (phase === 'splash') {
    return (
      <div className="app-container">
        <TitleBar />
        <SplashScreen statusText={statusText} progress={progress} error={error} />
      </div>
    );
  }

  return (
    <BrowserRouter>
      <div className="app-container">
        <TitleBar />
        <div className="app-content">
          <Routes>
            <Route
              path="/"
              element={user ? <Navigate to="/overview" replace /> : <LoginScreen onLogin={handleLogin} />}
            />
            <Route
              path="/overview"
              element={user ? <MainScreen user={user} onLogout={handleLogout} /> : <Navigate to="/" replace />}
            />
            <Route path="/playground" element={<Designer />} />
            <Route path="*" element={null} />
          </Routes>
        </div>
      </div>
    </BrowserRouter>
  );
}
