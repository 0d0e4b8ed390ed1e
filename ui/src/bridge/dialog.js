// Loaded on demand (see lazy.js): the native file and folder picker.
import { invoke } from './core.js';

// options: { directory, multiple, title, defaultPath }. Resolves with the
// chosen path, a list of paths when `multiple`, or null when cancelled.
export function open(options = {}) {
  return invoke('plugin:dialog|open', { options });
}
