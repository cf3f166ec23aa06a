// The bridge script and the delivery script, as the program builds them, in the pages of the
// main window: what page code can see of the desktop globals and how links arrive.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, PER_TEST } from './support/browser.js';
import { BRIDGE_BUILT, bridgeScript, deliveryScript, DESKTOP_PLATFORM } from './support/fixture.js';
import { LOCAL_ORIGIN, serveLocal, START_URL } from './support/start_page.js';

const CALLBACK = 'vod.iruvozirarovo.zazuv://auth-callback';
const GLOBALS = ['__KESTROVA_DESKTOP__', '__kestrovaDesktopLinks', '__kestrovaDesktopLink'];

// A site page whose own code starts late: it looks at the list when it starts, then subscribes and
// records, for every event, what the list held when its listener ran.
const SITE_PAGE = `<!doctype html><title>Site</title><script>
  window.linksAtStart = window.__kestrovaDesktopLinks ? window.__kestrovaDesktopLinks.slice() : null;
  window.seen = [];
  window.addEventListener("kestrova:desktop-link", (event) => {
    const links = window.__kestrovaDesktopLinks;
    window.seen.push({
      last: links[links.length - 1], length: links.length, type: event.type,
      kind: event.constructor.name, bubbles: event.bubbles, cancelable: event.cancelable,
      detail: event.detail, onWindow: event.target === window,
    });
  });
</script>`;

const PAGES = {
  'start page': START_URL,
  'site page': 'https://www.kestrovapoker.com/play?utm_source=windows_app',
  'payment page': 'https://secure.xsolla.com/paystation4/?token=abc',
};

describe('bridge script', { skip: !BRIDGE_BUILT && 'this build has no links library' }, () => {
  let browser;
  let context;
  let page;
  let bridge;
  const pageErrors = [];

  before(async () => {
    browser = await launch();
    bridge = bridgeScript();
  });
  after(() => browser?.close());

  // `early` links are delivered by init scripts, before any script of the page runs.
  async function open(url, { withBridge = true, early = [] } = {}) {
    context = await browser.newContext();
    if (withBridge) await context.addInitScript({ content: bridge });
    for (const link of early) await context.addInitScript({ content: deliveryScript(link) });
    await context.route('**/*', (route) => {
      const address = route.request().url();
      if (address.startsWith(`${LOCAL_ORIGIN}/`)) return serveLocal(route);
      // The start page's probe is held: the page stays where it is.
      if (address.endsWith('/site.webmanifest')) return undefined;
      return route.fulfill({ contentType: 'text/html', body: SITE_PAGE });
    });
    page = await context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error));
    await page.goto(url);
  }
  const deliver = (link) => page.evaluate(deliveryScript(link));
  const links = () => page.evaluate(() => window.__kestrovaDesktopLinks);

  beforeEach(() => {
    pageErrors.length = 0;
  });
  afterEach(async () => {
    await context?.close();
    assert.deepEqual(pageErrors, []);
  });

  for (const [name, url] of Object.entries(PAGES)) {
    test(`the ${name} carries the frozen desktop marker`, PER_TEST, async () => {
      await open(url);
      const marker = await page.evaluate(() => ({
        value: { ...window.__KESTROVA_DESKTOP__ },
        keys: Object.keys(window.__KESTROVA_DESKTOP__),
        frozen: Object.isFrozen(window.__KESTROVA_DESKTOP__),
      }));
      assert.deepEqual(marker, {
        value: { platform: DESKTOP_PLATFORM, version: '1.0.0' },
        keys: ['platform', 'version'],
        frozen: true,
      });
    });
  }

  test('page code can neither replace, delete, redefine nor enumerate the globals', PER_TEST, async () => {
    await open(PAGES['site page']);
    const found = await page.evaluate((names) => {
      // Function bodies without a directive are sloppy-mode code, with one they are strict.
      const sloppy = (body) => Function('name', body);
      const strict = (body) => Function('name', `"use strict"; ${body}`);
      const outcome = (run, name) => {
        try {
          return String(run(name));
        } catch (error) {
          return error.constructor.name;
        }
      };
      const forIn = [];
      for (const key in window) forIn.push(key);
      return names.map((name) => {
        const before = window[name];
        const { writable, enumerable, configurable } = Object.getOwnPropertyDescriptor(window, name);
        return {
          name,
          descriptor: { writable, enumerable, configurable },
          sloppyAssign: outcome(sloppy('window[name] = 1; return window[name] === 1;'), name),
          strictAssign: outcome(strict('window[name] = 1;'), name),
          sloppyDelete: outcome(sloppy('return delete window[name];'), name),
          strictDelete: outcome(strict('delete window[name];'), name),
          redefine: outcome((n) => Object.defineProperty(window, n, { value: 1 }) && 'redefined', name),
          unchanged: window[name] === before,
          listed: Object.keys(window).includes(name) || forIn.includes(name),
        };
      });
    }, GLOBALS);
    assert.deepEqual(found, GLOBALS.map((name) => ({
      name,
      descriptor: { writable: false, enumerable: false, configurable: false },
      sloppyAssign: 'false',
      strictAssign: 'TypeError',
      sloppyDelete: 'false',
      strictDelete: 'TypeError',
      redefine: 'TypeError',
      unchanged: true,
      listed: false,
    })));
  });

  test('members of the marker cannot be changed', PER_TEST, async () => {
    await open(PAGES['site page']);
    const found = await page.evaluate(() => {
      Function('window.__KESTROVA_DESKTOP__.platform = "x"; window.__KESTROVA_DESKTOP__.extra = 1;')();
      let strict = 'no error';
      try {
        Function('"use strict"; window.__KESTROVA_DESKTOP__.version = "9";')();
      } catch (error) {
        strict = error.constructor.name;
      }
      return { marker: { ...window.__KESTROVA_DESKTOP__ }, strict };
    });
    assert.deepEqual(found, {
      marker: { platform: DESKTOP_PLATFORM, version: '1.0.0' },
      strict: 'TypeError',
    });
  });

  test('a second run of the bridge keeps the list and the function', PER_TEST, async () => {
    await open(PAGES['site page']);
    await deliver(`${CALLBACK}?first`);
    await page.evaluate(() => {
      window.firstList = window.__kestrovaDesktopLinks;
      window.firstFunction = window.__kestrovaDesktopLink;
    });
    await page.evaluate(bridge);
    await deliver(`${CALLBACK}?second`);
    assert.deepEqual(
      await page.evaluate(() => ({
        sameList: window.firstList === window.__kestrovaDesktopLinks,
        sameFunction: window.firstFunction === window.__kestrovaDesktopLink,
      })),
      { sameList: true, sameFunction: true },
    );
    assert.deepEqual(await links(), [`${CALLBACK}?first`, `${CALLBACK}?second`]);
  });

  test('each delivery appends its link, then fires one plain event', PER_TEST, async () => {
    await open(PAGES['site page']);
    await deliver(`${CALLBACK}?one`);
    await deliver(`${CALLBACK}?two`);
    await deliver(`${CALLBACK}?one`);  // a link delivered twice stands twice
    const event = { type: 'kestrova:desktop-link', kind: 'Event', bubbles: false, cancelable: false, onWindow: true };
    assert.deepEqual(await page.evaluate(() => window.seen), [
      { last: `${CALLBACK}?one`, length: 1, ...event, detail: undefined },
      { last: `${CALLBACK}?two`, length: 2, ...event, detail: undefined },
      { last: `${CALLBACK}?one`, length: 3, ...event, detail: undefined },
    ]);
  });

  test('the event is dispatched before the delivery function returns', PER_TEST, async () => {
    await open(PAGES['site page']);
    const found = await page.evaluate(() => {
      let heard = false;
      window.addEventListener('kestrova:desktop-link', () => { heard = true; }, { once: true });
      const returned = window.__kestrovaDesktopLink({ toString: () => 'converted' });
      return { heard, returned, last: window.__kestrovaDesktopLinks.at(-1) };
    });
    assert.deepEqual(found, { heard: true, returned: undefined, last: 'converted' });
  });

  test('a link delivered before the page subscribes waits in the list', PER_TEST, async () => {
    await open(PAGES['site page'], { early: [`${CALLBACK}?early`] });
    assert.deepEqual(await page.evaluate(() => window.linksAtStart), [`${CALLBACK}?early`]);
    assert.deepEqual(await page.evaluate(() => window.seen), []);
    await deliver(`${CALLBACK}?later`);
    assert.deepEqual(await links(), [`${CALLBACK}?early`, `${CALLBACK}?later`]);
    assert.equal((await page.evaluate(() => window.seen)).length, 1);
  });

  test('every new document starts with an empty list', PER_TEST, async () => {
    await open(PAGES['site page']);
    await deliver(`${CALLBACK}?old`);
    await page.reload();
    assert.deepEqual(await links(), []);
    assert.equal(await page.evaluate(() => window.__KESTROVA_DESKTOP__.version), '1.0.0');
  });

  test('a delivery script in a page without the bridge does nothing', PER_TEST, async () => {
    await open(PAGES['site page'], { withBridge: false });
    assert.equal(await deliver(CALLBACK), undefined);
    assert.deepEqual(
      await page.evaluate((names) => names.filter((name) => name in window), GLOBALS),
      [],
    );
  });

  const LINKS = [
    CALLBACK,
    `${CALLBACK}?state="quoted"&code=a"b`,
    `${CALLBACK}?path=C:\\Users\\x\\&tail=\\`,
    `${CALLBACK}?mixed=\\"\\\\""`,
    `${CALLBACK}?html=</script><script>alert(1)</script>`,
    `${CALLBACK}?js=');x=1;//&tpl=\${x}`,
    `${CALLBACK}?long=${'x'.repeat(4096 - CALLBACK.length - 6)}`,
  ];
  test('links reach the page character for character', PER_TEST, async () => {
    await open(PAGES['site page']);
    for (const link of LINKS) await deliver(link);
    assert.deepEqual(await links(), LINKS);
    assert.equal(LINKS.at(-1).length, 4096);
  });
});
