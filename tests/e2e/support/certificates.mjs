// Loopback certificates made with OpenSSL's command line for one test run:
// an authority of its own, and certificates for localhost / 127.0.0.1 signed
// by an authority or by themselves.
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
// folder), signed by `authority`, or by the key itself without one.
export function makeServerCertificate(dir, authority = null) {
  mkdirSync(dir, { recursive: true });
  const keyFile = join(dir, 'key.pem');
  const certFile = join(dir, 'cert.pem');
  const names = 'subjectAltName=DNS:localhost,IP:127.0.0.1';
  if (!authority) {
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-addext', names,
      '-days', '2', '-keyout', keyFile, '-out', certFile);
    return { certFile, keyFile };
  }
  const request = join(dir, 'request.csr');
  const extensions = join(dir, 'extensions.cnf');
  writeFileSync(extensions, `${names}\nbasicConstraints=CA:false\nextendedKeyUsage=serverAuth\n`);
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-keyout', keyFile, '-out', request);
  openssl('x509', '-req', '-in', request, '-CA', authority.certFile, '-CAkey', authority.keyFile,
    '-set_serial', `0x${Date.now().toString(16)}`, '-days', '2', '-extfile', extensions, '-out', certFile);
  return { certFile, keyFile };
}
