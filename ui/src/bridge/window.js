import { invoke } from './core.js';

// The window this page runs in; the launcher has only "main".
export function getCurrentWindow() {
  const label = window.__QVL__?.windowLabel ?? 'main';
  const command = (name) => () => invoke(`plugin:window|${name}`, { label });
  return {
    label,
    minimize: command('minimize'),
    toggleMaximize: command('toggle_maximize'),
    close: command('close'),
    startDragging: command('start_dragging'),
  };
}
