// Loaded on demand (see lazy.js): opens a link in the default browser.
import { invoke } from './core.js';

export function openUrl(url) {
  return invoke('plugin:shell|open', { path: url });
}
