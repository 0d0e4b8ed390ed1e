import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App.jsx';
import { fontServiceUrl } from './settings.js';
import { loadWebFonts } from './shell/webFonts.js';
import './styles.css';

loadWebFonts(fontServiceUrl);

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
