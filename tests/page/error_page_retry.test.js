// The error page of a failed load tries the address again by itself, on a clock the test moves:
// the longer the more tries of it failed before, never more than 30 s; at once on "online". The
// recovery rule's page (a page that kept killing its process) and the page without an address
// wait for the player's click.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { fixRandom, holdClock, launch, PER_TEST } from './support/browser.js';
import { ERROR_URL, openErrorPage } from './support/error_page.js';
import { routeSite, START_URL } from './support/start_page.js';

const SITE_ADDRESS = 'https://www.kestrovapoker.com/play?utm_source=windows_app';
const LONG_MS = 10 * 60_000;  // far past every wait of the page

// What the page shows of its countdown.
const countdown = (page) =>
  page.evaluate(() => {
    const next = document.getElementById('next');
    return next.hidden ? null : next.textContent;
  });

describe('error page tries again by itself', () => {
  let browser;
  let context;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());
  afterEach(() => context?.close());

  async function newContext(random = 0) {
    context = await browser.newContext();
    await context.addInitScript(fixRandom, random);
    await holdClock(context);
    return context;
  }

  // tries: the earlier tries of the address that failed, as the shell counts them.
  const WAITS = [
    { tries: 0, random: 0, wait: 2 },
    { tries: 1, random: 0, wait: 4 },
    { tries: 2, random: 0, wait: 8 },
    { tries: 3, random: 0, wait: 15 },
    { tries: 4, random: 0, wait: 30 },
    { tries: 4_000_000_000, random: 0, wait: 30 },
    { tries: 3, random: 0.99999, wait: 12 },
    { tries: 9, random: 0.99999, wait: 24 },
  ];
  for (const { tries, random, wait } of WAITS) {
    test(`after ${tries} failed tries (Math.random() ${random}) the address is loaded again in ${wait} s`, PER_TEST, async () => {
      const { page, retries } = await openErrorPage(await newContext(random), SITE_ADDRESS, { tries });
      assert.equal(await countdown(page), `Trying again in ${wait} s`);
      await page.clock.runFor(wait * 1000 - 1);
      assert.equal(await countdown(page), 'Trying again in 1 s');
      assert.deepEqual(retries, []);
      await page.clock.runFor(1);
      await page.waitForURL(SITE_ADDRESS);
      assert.deepEqual(retries, [SITE_ADDRESS]);
    });
  }

  test('"online" loads the address again at once', PER_TEST, async () => {
    const { page, retries } = await openErrorPage(await newContext(), SITE_ADDRESS, { tries: 4 });
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.waitForURL(SITE_ADDRESS);
    assert.deepEqual(retries, [SITE_ADDRESS]);
  });

  test('the recovery rule\'s page shows no countdown and loads nothing until the click', PER_TEST, async () => {
    const { page, retries, requests } = await openErrorPage(await newContext(), SITE_ADDRESS, { retry: 'on-click' });
    const files = requests.length;
    assert.equal(await countdown(page), null);
    await page.clock.runFor(LONG_MS);
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.clock.runFor(LONG_MS);
    assert.equal(page.url(), ERROR_URL);
    assert.equal(requests.length, files, 'nothing asked of the network');
    assert.deepEqual(retries, []);

    await page.locator('#retry').click();
    await page.waitForURL(SITE_ADDRESS);
    assert.deepEqual(retries, [SITE_ADDRESS]);
  });

  // Nothing to load again: the page leaves only on the click, for the start page.
  for (const address of ['', 'javascript:hostile(1)', 'not an address', 'file:///etc/passwd']) {
    test(`with the address ${JSON.stringify(address)} nothing is tried by itself`, PER_TEST, async () => {
      const { page, retries } = await openErrorPage(await newContext(), address);
      assert.equal(await countdown(page), null);
      await page.evaluate(() => window.dispatchEvent(new Event('online')));
      await page.clock.runFor(LONG_MS);
      assert.equal(page.url(), ERROR_URL);
      assert.deepEqual(retries, []);
    });
  }

  test('at its own address, unfilled, the page tries nothing by itself', PER_TEST, async () => {
    await newContext();
    await routeSite(context);
    const page = await context.newPage();
    await page.goto(ERROR_URL);
    assert.deepEqual(await page.evaluate(() => ({ ...document.querySelector('main').dataset })), {
      retry: '%RETRY%',
      tries: '%TRIES%',
      address: '%FAILED_ADDRESS%',
    });
    assert.equal(await countdown(page), null);
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.clock.runFor(LONG_MS);
    assert.equal(page.url(), ERROR_URL);
    await page.locator('#retry').click();
    await page.waitForURL(START_URL);
  });
});
