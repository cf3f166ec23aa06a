// The start page under the local-page origin, and a stand-in for the site behind Playwright's
// request routing. Nothing leaves the machine: every other address is refused.
import { asset, contentType } from './fixture.js';

export const LOCAL_ORIGIN = 'https://kestrova.localhost';
export const START_URL = `${LOCAL_ORIGIN}/index.html`;
export const SITE = 'https://www.kestrovapoker.com/play?utm_source=windows_app';
export const PROBE = 'https://www.kestrovapoker.com/site.webmanifest';

export const SITE_PAGE = '<!doctype html><html><head><title>Site</title></head><body>site</body></html>';

// Serves the embedded files by path with the shell's own type for each, as the shell does (the
// engine refuses a stylesheet of another type).
export async function serveLocal(route) {
  const path = new URL(route.request().url()).pathname;
  const bytes = asset(path);
  if (!bytes) return route.fulfill({ status: 404, body: '' });
  return route.fulfill({ status: 200, contentType: contentType(path), body: bytes });
}

// Routes the context. `probe(route, index)` answers the index-th probe (0-based); by default it
// is held unanswered, and the test settles it through the returned `probes` list. `play(route)`
// answers the play address; by default with a small site page.
export async function routeSite(context, { probe = () => {}, play } = {}) {
  const probes = [];
  const plays = [];
  await context.route('**/*', async (route) => {
    const url = route.request().url();
    if (url.startsWith(`${LOCAL_ORIGIN}/`)) return serveLocal(route);
    if (url === PROBE) {
      probes.push(route);
      return probe(route, probes.length - 1);
    }
    if (url === SITE) {
      plays.push(route);
      if (play) return play(route);
      return route.fulfill({ contentType: 'text/html', body: SITE_PAGE });
    }
    return route.abort('addressunreachable');
  });
  return { probes, plays };
}

// Probe answers for `routeSite`.
export const answer = (status = 200) => (route) =>
  route.fulfill({ status, contentType: 'application/manifest+json', body: '{}' });
export const fail = (reason = 'internetdisconnected') => (route) => route.abort(reason);

// Which of the two states is showing, as the engine lays the page out.
export async function shownState(page) {
  const spinner = await page.locator('#loading').isVisible();
  const notice = await page.locator('#offline').isVisible();
  if (spinner && !notice) return 'spinner';
  if (notice && !spinner) return 'notice';
  return `spinner ${spinner}, notice ${notice}`;
}

export const waitForNotice = (page) => page.locator('#offline').waitFor({ state: 'visible' });

// Counts the page's fetch calls in window.__probeCalls (recording only, the call goes through).
export function countFetchCalls() {
  window.__probeCalls = 0;
  const original = window.fetch;
  window.fetch = function (...args) {
    window.__probeCalls += 1;
    return original.apply(this, args);
  };
}
