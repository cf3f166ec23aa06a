// While the offline notice shows, the start page probes again by itself, on a clock the test
// moves: soon at first, then less often, never more than 30 s apart; at once on the button or
// "online"; the wait shown as it runs down.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { fixRandom, holdClock, launch, PER_TEST, until } from './support/browser.js';
import { answer, fail, routeSite, shownState, SITE, START_URL, waitForNotice } from './support/start_page.js';

const nextText = (page) => page.locator('#next').textContent();

describe('start page tries again by itself', () => {
  let browser;
  let context;
  let page;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());
  afterEach(() => context?.close());

  async function open(random, probe) {
    context = await browser.newContext();
    await context.addInitScript(fixRandom, random);
    await holdClock(context);
    const routes = await routeSite(context, { probe });
    page = await context.newPage();
    await page.goto(START_URL, { waitUntil: 'commit' });
    await waitForNotice(page);
    return routes;
  }

  // Each wait is cut by up to a fifth at random: the longest waits, then the shortest.
  const SCHEDULES = [
    { random: 0, waits: [2, 4, 8, 15, 30, 30, 30] },
    { random: 0.99999, waits: [2, 3, 6, 12, 24, 24] },
  ];
  for (const { random, waits } of SCHEDULES) {
    test(`with Math.random() ${random}, failed probes are tried again after ${waits.join(', ')} s`, PER_TEST, async () => {
      const { probes } = await open(random, fail());
      for (const [i, wait] of waits.entries()) {
        assert.equal(await nextText(page), `Trying again in ${wait} s`);
        await page.clock.runFor(wait * 1000 - 1);
        assert.equal(await nextText(page), 'Trying again in 1 s');
        assert.equal(await shownState(page), 'notice');
        assert.equal(probes.length, i + 1, 'no probe before the wait is over');
        await page.clock.runFor(1);
        await until(() => probes.length === i + 2, `probe ${i + 2}`);
        await waitForNotice(page);
      }
    });
  }

  test('a try by itself that reaches the site opens it', PER_TEST, async () => {
    const { probes } = await open(0, (route, index) => (index < 2 ? fail()(route) : answer(200)(route)));
    await page.clock.runFor(2000);
    await until(() => probes.length === 2, 'the second probe');
    await waitForNotice(page);
    await page.clock.runFor(4000);
    await page.waitForURL(SITE);
    assert.equal(probes.length, 3);
  });

  test('the button probes at once; the waits go on growing and the old one is dropped', PER_TEST, async () => {
    // The second probe is held until the test has seen the spinner.
    const { probes } = await open(0, (route, index) => (index === 1 ? undefined : fail()(route)));
    await page.clock.runFor(1000);
    await page.locator('#retry').click();
    await until(() => probes.length === 2, 'the probe of the button');
    assert.equal(await shownState(page), 'spinner');
    await fail()(probes[1]);
    await waitForNotice(page);
    assert.equal(await nextText(page), 'Trying again in 4 s');

    await page.clock.runFor(1000);  // the first wait would have ended here
    assert.equal(probes.length, 2);
    assert.equal(await nextText(page), 'Trying again in 3 s');
    await page.clock.runFor(3000);
    await until(() => probes.length === 3, 'the probe after the second wait');
  });

  test('"online" probes at once and the waits start again from the shortest', PER_TEST, async () => {
    const { probes } = await open(0, fail());
    await page.clock.runFor(2000);
    await until(() => probes.length === 2, 'the second probe');
    await waitForNotice(page);
    assert.equal(await nextText(page), 'Trying again in 4 s');

    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await until(() => probes.length === 3, 'the probe of "online"');
    await waitForNotice(page);
    assert.equal(await nextText(page), 'Trying again in 2 s');
    await page.clock.runFor(2000);
    await until(() => probes.length === 4, 'the probe after the shortest wait');
  });

  test('no try by itself while a probe runs: the next comes after the probe has failed', PER_TEST, async () => {
    const { probes } = await open(0, (route, index) => (index === 0 ? fail()(route) : undefined));
    await page.clock.runFor(2000);
    await until(() => probes.length === 2, 'the second probe');
    // The held probe is given up after 12 s; until then the spinner shows and nothing else goes.
    await page.clock.runFor(11_999);
    assert.equal(await shownState(page), 'spinner');
    assert.equal(probes.length, 2);
    await page.clock.runFor(1);
    await waitForNotice(page);
    assert.equal(await nextText(page), 'Trying again in 4 s');
  });
});
