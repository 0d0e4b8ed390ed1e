import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from './core.js';
import { emit, listen } from './event.js';
import { getCurrentWindow } from './window.js';
import { openDialog, openUrl } from './lazy.js';
import { installFakeHost } from './fakeHost.js';

let host;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(() => {
  host.verify();
  host.uninstall();
});

describe('invoke', () => {
  it('passes command and arguments and resolves with the host value', async () => {
    host.on('get_system_ram', (args) => ({ echoed: args }));
    await expect(invoke('get_system_ram', { a: 1 })).resolves.toEqual({ echoed: { a: 1 } });
  });

  it('keeps host failures as plain strings and script failures as Errors', async () => {
    host.on('launch_game', () => {
      throw 'Sidecar not found';
    });
    const hostFailure = await invoke('launch_game', {}).catch((e) => e);
    expect(hostFailure).toBe('Sidecar not found');

    host.uninstall();
    const scriptFailure = await invoke('launch_game', {}).catch((e) => e);
    expect(scriptFailure).toBeInstanceOf(Error);
    expect(scriptFailure.message).toBe('host bridge unavailable');
  });
});

describe('events', () => {
  it('delivers payloads until unlisten, then nothing more', async () => {
    host.on('plugin:event|listen', () => 7).on('plugin:event|unlisten', () => null);
    const handler = vi.fn();
    const unlisten = await listen('sidecar-log', handler);
    expect(host.calls[0]).toEqual({
      cmd: 'plugin:event|listen',
      args: { event: 'sidecar-log', target: { kind: 'Any' } },
    });

    host.emitEvent('sidecar-log', 'line 1');
    host.emitEvent('other-event', 'not for us');
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ event: 'sidecar-log', id: 7, payload: 'line 1' });

    const unlistening = unlisten();
    host.emitEvent('sidecar-log', 'line 2'); // before the host has answered
    await unlistening;
    await unlisten(); // a second call is a no-op
    host.emitEvent('sidecar-log', 'line 3');
    expect(handler).toHaveBeenCalledTimes(1);
    expect(host.calls.slice(1)).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'sidecar-log', eventId: 7 } },
    ]);
  });

  it('a refused registration registers nothing', async () => {
    host.on('plugin:event|listen', () => {
      throw 'Command plugin:event|listen not allowed by ACL';
    });
    const handler = vi.fn();
    await expect(listen('sidecar-log', handler)).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
    host.emitEvent('sidecar-log', 'x');
    expect(handler).not.toHaveBeenCalled();
  });

  it('emit sends the event and payload', async () => {
    host.on('plugin:event|emit', () => null);
    await emit('ping', 'hello');
    expect(host.calls).toEqual([
      { cmd: 'plugin:event|emit', args: { event: 'ping', payload: 'hello' } },
    ]);
  });
});

describe('window and on-demand facilities', () => {
  it.each([
    ['minimize', 'plugin:window|minimize'],
    ['toggleMaximize', 'plugin:window|toggle_maximize'],
    ['close', 'plugin:window|close'],
    ['startDragging', 'plugin:window|start_dragging'],
  ])('%s calls %s for the current window', async (method, cmd) => {
    host.on(cmd, () => null);
    const win = getCurrentWindow();
    expect(win.label).toBe('main');
    await win[method]();
    expect(host.calls).toEqual([{ cmd, args: { label: 'main' } }]);
  });

  it('uses the label the host announces', async () => {
    window.__QVL__.windowLabel = 'playground';
    host.on('plugin:window|close', () => null);
    await getCurrentWindow().close();
    expect(host.calls[0].args).toEqual({ label: 'playground' });
  });

  it('opens links and dialogs through their chunks', async () => {
    host.on('plugin:shell|open', () => null).on('plugin:dialog|open', () => '/home/p/Games');
    await openUrl('https://example.org/x');
    const options = { directory: true, multiple: false, title: 'Выберите папку для установки' };
    await expect(openDialog(options)).resolves.toBe('/home/p/Games');
    expect(host.calls).toEqual([
      { cmd: 'plugin:shell|open', args: { path: 'https://example.org/x' } },
      { cmd: 'plugin:dialog|open', args: { options } },
    ]);
  });

  it('a cancelled dialog resolves null', async () => {
    host.on('plugin:dialog|open', () => null);
    await expect(openDialog({ directory: true })).resolves.toBeNull();
  });
});
