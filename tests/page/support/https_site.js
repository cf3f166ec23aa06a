// A stand-in for the site over real HTTPS on 127.0.0.1, so that requests go through Chromium's
// network stack (headers, HTTP cache, offline emulation) rather than being answered in the
// browser. Chromium reaches it by a host-resolver rule. Its throw-away certificate is made with
// openssl and trusted by its key's hash, so that Chromium treats the connection as sound (with a
// certificate error it would, for one, keep nothing in its HTTP cache).
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const SITE_HOST = 'www.kestrovapoker.com';
export const LOCAL_HOST = 'kestrova.localhost';

function throwAwayCertificate() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrova-page-cert-'));
  try {
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-days', '1', '-subj', `/CN=${SITE_HOST}`,
      '-addext', `subjectAltName=DNS:${SITE_HOST},DNS:${LOCAL_HOST}`,
      '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem'),
    ], { stdio: 'pipe' });
    return { key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Base64 SHA-256 of the certificate's SubjectPublicKeyInfo.
function keyHash(pem) {
  const spki = new X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(spki).digest('base64');
}

// Starts the server; `handle(request, response)` answers every request, and every request is
// recorded in `requests` (path and headers) before it is handled.
export async function startSite(handle) {
  const requests = [];
  const certificate = throwAwayCertificate();
  const server = https.createServer(certificate, (request, response) => {
    requests.push({ path: request.url, headers: request.headers });
    handle(request, response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    requests,
    port: server.address().port,
    keyHash: keyHash(certificate.cert),
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Chromium switches that send the site's and the local page's host to the server and nothing
// anywhere else. A page served by request routing (no address of its own) reaching 127.0.0.1
// would otherwise be held up by the engine's local-network access checks, which do not apply
// to the real site.
export const siteSwitches = (site) => [
  `--host-resolver-rules=MAP ${SITE_HOST}:443 127.0.0.1:${site.port}, MAP ${LOCAL_HOST}:443 127.0.0.1:${site.port}, MAP * ~NOTFOUND`,
  `--ignore-certificate-errors-spki-list=${site.keyHash}`,
  '--disable-features=LocalNetworkAccessChecks',
];
