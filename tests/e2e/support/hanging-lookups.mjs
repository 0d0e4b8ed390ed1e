// Running the launcher where every host name lookup hangs (the fixture program
// hanging_resolver: a name server that never answers).
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { fixtureBinDir } from './launcher.mjs';

export const hangingResolver = join(fixtureBinDir, 'hanging_resolver');

// The fixture needs root (a mount namespace, port 53); it exits 77 without.
export const canHangLookups = spawnSync(hangingResolver, ['true']).status !== 77;

// The development backend is on "localhost", which resolves by itself; a proxy
// given by name makes every request start with a lookup at the name server
// instead, as a real host name would. It applies to the launcher's HTTP client
// and, unless its proxy resolver is turned off, to the web view's own loads.
export const proxyByName = {
  https_proxy: 'http://proxy.quorvalen.test:3128',
  HTTPS_PROXY: '',
  no_proxy: '',
  NO_PROXY: '',
};
