// Loopback certificates made with OpenSSL's command line for one test run:
// an authority of its own, and certificates for localhost / 127.0.0.1 signed
// by an authority.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });

export function makeAuthority(name = 'QVL Test Authority') {
  const dir = mkdtempSync(join(tmpdir(), 'qvl-ca-'));
  const certFile = join(dir, 'ca.pem');
  const keyFile = join(dir, 'ca-key.pem');
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', `/CN=${name}`, '-days', '2',
    '-addext', 'basicConstraints=critical,CA:true', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
    '-keyout', keyFile, '-out', certFile);
  return { certFile, keyFile };
}

// Writes key.pem and cert.pem into `dir` (the backend fixture's certificate
// folder), signed by `authority`. Without a folder of its own the fixture
// makes a self-signed certificate itself.
export function makeServerCertificate(dir, authority) {
  mkdirSync(dir, { recursive: true });
  const keyFile = join(dir, 'key.pem');
  const certFile = join(dir, 'cert.pem');
  const request = join(dir, 'request.csr');
  const extensions = join(dir, 'extensions.cnf');
  writeFileSync(extensions, 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:false\nextendedKeyUsage=serverAuth\n');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-keyout', keyFile, '-out', request);
  openssl('x509', '-req', '-in', request, '-CA', authority.certFile, '-CAkey', authority.keyFile,
    '-set_serial', `0x${Date.now().toString(16)}`, '-days', '2', '-extfile', extensions, '-out', certFile);
  return { certFile, keyFile };
}
