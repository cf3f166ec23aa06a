// The bytes under test come from the program's own code: page_fixture (built by CMake, its path in
// KESTROVA_PAGE_FIXTURE) prints the embedded start-page files as the shell decompresses them and
// the type it serves them with, the bridge script and delivery scripts.
import { execFileSync } from 'node:child_process';

const FIXTURE = process.env.KESTROVA_PAGE_FIXTURE;

// Set by the ctest definition when the build has the bridge script (the links library).
export const BRIDGE_BUILT = process.env.KESTROVA_PAGE_BRIDGE === '1';

// desktop_info.platform of this build: "windows" or "linux".
export const DESKTOP_PLATFORM = process.env.KESTROVA_DESKTOP_PLATFORM ?? 'linux';

function fixture(...args) {
  if (!FIXTURE) throw new Error('KESTROVA_PAGE_FIXTURE is not set; run the suite through ctest');
  return execFileSync(FIXTURE, args, { maxBuffer: 16 << 20 });
}

const assets = new Map();

// The decompressed embedded asset under `key` ("/index.html"), or null when there is none.
export function asset(key) {
  if (!assets.has(key)) {
    let bytes = null;
    try {
      bytes = fixture('asset', key);
    } catch (error) {
      if (error.status !== 3) throw error;  // 3: no such asset
    }
    assets.set(key, bytes);
  }
  return assets.get(key);
}

const types = new Map();

// The Content-Type the shell serves the asset under `key` with.
export function contentType(key) {
  if (!types.has(key)) types.set(key, fixture('type', key).toString('utf8'));
  return types.get(key);
}

// The error page as the shell fills it in for a load of `address` that failed: `retry`
// "by-itself" (a failed load) or "on-click" (the recovery rule's stop, a popup), after `tries`
// earlier tries of the address that failed too.
export const filledErrorPage = (address, { retry = 'by-itself', tries = 0 } = {}) =>
  fixture('error', address, retry, String(tries)).toString('utf8');

// The languages of the program's own texts, in its order, each with its writing direction.
export const programLanguages = () =>
  fixture('languages').toString('utf8').trim().split('\n').map((line) => {
    const [code, dir] = line.split(' ');
    return { code, dir };
  });

// The language the program picks for a system whose first preferred language is `tag`.
export const programChoice = (tag) => fixture('choose', tag).toString('utf8');

export const bridgeScript = () => fixture('bridge').toString('utf8');
export const deliveryScript = (link) => fixture('deliver', link).toString('utf8');
