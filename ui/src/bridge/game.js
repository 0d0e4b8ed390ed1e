// Game commands of the host.
import { invoke } from './core.js';

// Starts the game sidecar; resolves once it runs, rejects with the host's text.
export function launchGame(args) {
  return invoke('launch_game', args);
}
