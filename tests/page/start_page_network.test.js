// The probe through Chromium's real network stack and HTTP cache, against a stand-in server over
// HTTPS that serves both the start page (as the shell would) and the site: the request's options
// as they go on the wire, and the engine's offline state.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { holdClock, launch, PER_TEST } from './support/browser.js';
import { asset, contentType } from './support/fixture.js';
import { LOCAL_HOST, siteSwitches, startSite } from './support/https_site.js';
import { serveLocal, SITE, SITE_PAGE, START_URL, waitForNotice } from './support/start_page.js';

const PROBE_PATH = '/site.webmanifest';

const dropConnection = (request) => request.socket.destroy();

// Cacheable on purpose: the probe must not take a stored copy for the site's answer. (A style
// sheet, because the engine blocks the body of a JSON answer to a no-cors request, and a copy
// without its body would never be stored.)
function answerCacheable(request, response) {
  response.writeHead(200, { 'content-type': 'text/css', 'cache-control': 'max-age=3600' });
  response.end('/* site */');
}

describe('start page probe on the network', () => {
  let site;
  let browser;
  let context;
  let page;
  let probeAnswers;  // handlers for the probes in turn; the last one answers all later probes

  before(async () => {
    site = await startSite((request, response) => {
      if (request.headers.host === LOCAL_HOST) {
        const path = new URL(request.url, START_URL).pathname;
        const bytes = asset(path);
        if (!bytes) return response.writeHead(404).end();
        response.writeHead(200, { 'content-type': contentType(path) });
        return response.end(bytes);
      }
      if (request.url === PROBE_PATH) {
        const handler = probeAnswers.length > 1 ? probeAnswers.shift() : probeAnswers[0];
        return handler(request, response);
      }
      response.writeHead(200, { 'content-type': 'text/html' });
      return response.end(SITE_PAGE);
    });
    browser = await launch(siteSwitches(site));
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });
  beforeEach(async () => {
    site.requests.length = 0;
    probeAnswers = [answerCacheable];
    // No request routing here: Playwright turns the HTTP cache off while routes are set.
    context = await browser.newContext();
    await holdClock(context);  // no probe by itself comes in between
    page = await context.newPage();
  });
  afterEach(() => context?.close());

  const probes = () => site.requests.filter((r) => r.path === PROBE_PATH);

  test('the probe is a no-cors request that asks past the HTTP cache', PER_TEST, async () => {
    await page.goto(START_URL, { waitUntil: 'commit' });
    await page.waitForURL(SITE);
    const [{ headers }] = probes();
    assert.equal(headers['sec-fetch-mode'], 'no-cors');
    assert.equal(headers['sec-fetch-dest'], 'empty');
    assert.equal(headers['cache-control'], 'no-cache');
    assert.equal(headers.pragma, 'no-cache');
    assert.equal(headers.origin, undefined);  // not a CORS request
  });

  test('a stored copy of the probe address is not taken for an answer', PER_TEST, async () => {
    probeAnswers = [dropConnection, answerCacheable];
    await page.goto(START_URL);
    await waitForNotice(page);
    // The start page's own cache partition now gets a fresh, cacheable copy of the address.
    await page.evaluate(async (address) => {
      const response = await fetch(address, { mode: 'no-cors' });
      await response.arrayBuffer();
    }, `https://www.kestrovapoker.com${PROBE_PATH}`);
    assert.equal(probes().length, 2);

    await page.locator('#retry').click();
    await page.waitForURL(SITE);
    assert.equal(probes().length, 3, 'the retry went to the site');
  });

  test('a connection that the site drops shows the offline notice', PER_TEST, async () => {
    probeAnswers = [dropConnection];
    await page.goto(START_URL);
    await waitForNotice(page);
    assert.equal(page.url(), START_URL);
  });

  test('an error status from the site counts as an answer', PER_TEST, async () => {
    probeAnswers = [(request, response) => response.writeHead(500).end()];
    await page.goto(START_URL, { waitUntil: 'commit' });
    await page.waitForURL(SITE);
  });

  test('offline at launch shows the notice; back online, the site opens', PER_TEST, async () => {
    await context.route(`https://${LOCAL_HOST}/**`, serveLocal);  // the page loads while offline
    await context.setOffline(true);
    await page.goto(START_URL);
    await waitForNotice(page);
    assert.equal(probes().length, 0);

    await context.setOffline(false);  // the engine fires "online"
    await page.waitForURL(SITE);
    assert.equal(probes().length, 1);
  });
});
