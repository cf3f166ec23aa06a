// The start page's probe of the site, with the site stood in for by request routing: when it
// answers, when it fails, when it hangs, and what the button and the "online" event do.
import { after, before, beforeEach, afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { holdClock, launch, PER_TEST, until } from './support/browser.js';
import {
  answer,
  countFetchCalls,
  fail,
  PROBE,
  routeSite,
  shownState,
  SITE,
  SITE_PAGE,
  START_URL,
  waitForNotice,
} from './support/start_page.js';

const PROBE_TIMEOUT_MS = 12_000;

describe('start page probe', () => {
  let browser;
  let context;
  let page;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());
  beforeEach(async () => {
    context = await browser.newContext();
    await context.addInitScript(countFetchCalls);
    // Page time moves only when a test says so: no probe by itself comes in between.
    await holdClock(context);
    page = await context.newPage();
  });
  afterEach(() => context?.close());

  // Only the first probe is answered as the case says; later ones are held, so that a page that
  // came back to the start page would stay there and be seen.
  const onlyFirst = (handler) => (route, index) => (index === 0 ? handler(route) : undefined);

  for (const status of [200, 204, 404, 500, 503]) {
    test(`the site answering ${status} replaces the start page with the play address`, PER_TEST, async () => {
      const { probes } = await routeSite(context, { probe: onlyFirst(answer(status)) });
      await page.goto(START_URL, { waitUntil: 'commit' });
      await page.waitForURL(SITE);
      assert.equal(probes.length, 1);
      assert.equal(probes[0].request().method(), 'GET');
    });
  }

  test('the move leaves no history entry for the start page', PER_TEST, async () => {
    const { probes } = await routeSite(context, { probe: onlyFirst(() => {}) });
    await page.goto(START_URL, { waitUntil: 'commit' });
    await until(() => probes.length === 1, 'the probe');
    const entriesBefore = await page.evaluate(() => history.length);
    assert.equal(await shownState(page), 'spinner');

    await answer(200)(probes[0]);
    await page.waitForURL(SITE);
    assert.equal(await page.evaluate(() => history.length), entriesBefore);
    await page.goBack();
    assert.notEqual(page.url(), START_URL);
  });

  for (const reason of ['internetdisconnected', 'connectionrefused', 'namenotresolved', 'failed']) {
    test(`a probe that fails (${reason}) shows the offline notice`, PER_TEST, async () => {
      await routeSite(context, { probe: fail(reason) });
      await page.goto(START_URL, { waitUntil: 'commit' });
      await waitForNotice(page);
      assert.equal(await shownState(page), 'notice');
      assert.equal(page.url(), START_URL);
    });
  }

  test('a probe that hangs is given up after 12000 ms', PER_TEST, async () => {
    const { probes } = await routeSite(context);
    await page.goto(START_URL, { waitUntil: 'commit' });
    await until(() => probes.length === 1, 'the probe');

    await page.clock.runFor(PROBE_TIMEOUT_MS - 1);
    assert.equal(await shownState(page), 'spinner');
    await page.clock.runFor(1);
    await waitForNotice(page);
    assert.equal(await shownState(page), 'notice');
    assert.equal(probes.length, 1);
  });

  test('"online" while the probe runs starts no second probe', PER_TEST, async () => {
    const { probes } = await routeSite(context);
    await page.goto(START_URL, { waitUntil: 'commit' });
    await until(() => probes.length === 1, 'the probe');
    // A second probe would call fetch synchronously from the event's listener.
    const calls = await page.evaluate(() => {
      window.dispatchEvent(new Event('online'));
      return window.__probeCalls;
    });
    assert.equal(calls, 1);
    assert.equal(await shownState(page), 'spinner');

    await answer(200)(probes[0]);
    await page.waitForURL(SITE);
    assert.equal(probes.length, 1);
  });

  test('"online" after the site has answered starts no second probe', PER_TEST, async () => {
    // Right after the page has handled the answer (and asked for the play address), while the
    // site's page is still on its way, the start page gets an "online" event and reports how
    // many fetch calls it has made. Page scripts cannot be run from outside at that moment.
    await context.addInitScript(() => {
      const original = window.fetch;
      window.fetch = function (...args) {
        const answered = original.apply(this, args);
        const report = () => {
          window.dispatchEvent(new Event('online'));
          console.log(`fetch calls after "online": ${window.__probeCalls}`);
        };
        answered.then(() => setTimeout(report, 0), () => {});
        return answered;
      };
    });
    await page.clock.resume();  // the report waits for a timer; the site answers at once
    const report = page.waitForEvent('console', (m) => m.text().startsWith('fetch calls'));
    const { probes, plays } = await routeSite(context, { probe: answer(200), play: () => {} });
    await page.goto(START_URL, { waitUntil: 'commit' });
    assert.equal((await report).text(), 'fetch calls after "online": 1');

    await until(() => plays.length === 1, 'the move to the play address');
    await plays[0].fulfill({ contentType: 'text/html', body: SITE_PAGE });
    await page.waitForURL(SITE);
    assert.equal(probes.length, 1);
  });

  test('"online" while the notice shows probes again', PER_TEST, async () => {
    const { probes } = await routeSite(context, {
      probe: (route, index) => (index === 0 ? fail()(route) : answer(200)(route)),
    });
    await page.goto(START_URL, { waitUntil: 'commit' });
    await waitForNotice(page);
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.waitForURL(SITE);
    assert.equal(probes.length, 2);
  });

  test('the button probes again, showing the spinner while it runs', PER_TEST, async () => {
    const { probes } = await routeSite(context, {
      probe: (route, index) => (index === 0 ? fail()(route) : undefined),
    });
    await page.goto(START_URL, { waitUntil: 'commit' });
    await waitForNotice(page);

    await page.locator('#retry').click();
    await until(() => probes.length === 2, 'the second probe');
    assert.equal(await shownState(page), 'spinner');
    await fail()(probes[1]);
    await waitForNotice(page);

    await page.locator('#retry').click();
    await until(() => probes.length === 3, 'the third probe');
    await answer(404)(probes[2]);
    await page.waitForURL(SITE);
    assert.equal(probes.length, 3);
  });

  test('the probe goes to the site manifest from the start page', PER_TEST, async () => {
    const { probes } = await routeSite(context);
    await page.goto(START_URL, { waitUntil: 'commit' });
    await until(() => probes.length === 1, 'the probe');
    const request = probes[0].request();
    assert.equal(request.url(), PROBE);
    assert.equal(request.resourceType(), 'fetch');
    assert.equal(request.frame(), page.mainFrame());
  });
});
