// The page the Linux shell shows in place of a main-frame load that failed, built from the
// embedded bytes with the failed address put in as the shell does it: the address as plain
// text whatever it holds, "Try again", the start page's languages and look, and no network.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { holdClock, launch, PER_TEST } from './support/browser.js';
import { ERROR_URL, openErrorPage } from './support/error_page.js';
import { describeLanguages, preferLanguages } from './support/languages.js';
import { PAGE_TEXT, waitText } from './support/page_text.js';
import { LOCAL_ORIGIN, routeSite, START_URL, waitForNotice } from './support/start_page.js';

const SITE_ADDRESS = 'https://www.kestrovapoker.com/play?utm_source=windows_app';
// The page's own files, sorted: the page, its icon, its stylesheet and the pages' shared script.
const LOCAL_FILES = [ERROR_URL, `${LOCAL_ORIGIN}/icon.png`, `${LOCAL_ORIGIN}/pages.css`, `${LOCAL_ORIGIN}/pages.js`];

// Addresses that try to become markup or script. A payload that runs calls hostile(), which the
// test gives every page beforehand and which records outside the page.
const HOSTILE = [
  'https://www.kestrovapoker.com/play?a=1&b=2&c=<3>',
  'https://evil.test/"><script>hostile(1)</script>',
  "https://evil.test/' onmouseover='hostile(2)' x='",
  'https://evil.test/"><img src="https://evil.test/x.png" onerror="hostile(3)">',
  'https://evil.test/</main></body><script>hostile(4)</script><main>',
  'https://evil.test/&lt;b&gt;bold&lt;/b&gt;&amp;&quot;&#39;',  // entities stay text
  'javascript:hostile(5)',
  'https://evil.test/%FAILED_ADDRESS%/$&/$\'/$`',
  "https://evil.test/a\"b'c<d>e&f\"'<>&",
];

// The page's parts around the address, which no address may change.
const PARTS = [
  ['img', { src: 'icon.png', alt: '' }],
  ['h1', { id: 'title' }],
  ['p', { id: 'body' }],
  ['p', { id: 'address', class: 'address', dir: 'ltr' }],
  ['p', { id: 'next', class: 'next' }],
  ['button', { id: 'retry', type: 'button' }],
];

// What the page shows of itself: its elements (which of them are hidden is read on its own), the
// address as text and who has the focus.
function readPage() {
  const attributes = (element) =>
    Object.fromEntries(
      [...element.attributes].filter((a) => !['data-address', 'hidden'].includes(a.name)).map((a) => [a.name, a.value]),
    );
  const main = document.querySelector('main');
  const icon = document.querySelector('img');
  return {
    body: [...document.body.children].map((child) => child.localName),
    scripts: document.scripts.length,
    parts: [...main.children].map((child) => [child.localName, attributes(child)]),
    mainAttributes: attributes(main),
    shownAddress: document.getElementById('address').textContent,
    addressHidden: document.getElementById('address').hidden,
    focused: document.activeElement?.id ?? null,
    icon: [icon.complete, icon.naturalWidth, icon.naturalHeight],
  };
}

describe('error page', () => {
  let browser;
  let context;
  let dialogs;
  let hostileRuns;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());
  beforeEach(async () => {
    context = await browser.newContext();
    await holdClock(context);  // no try by itself comes unless a test says so
    hostileRuns = [];
    await context.exposeFunction('hostile', (n) => hostileRuns.push(n));
    dialogs = [];
    context.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      return dialog.dismiss();
    });
  });
  afterEach(() => context?.close());

  describe('the failed address', () => {
    for (const address of HOSTILE) {
      test(`${JSON.stringify(address)} is shown as text and runs nothing`, PER_TEST, async () => {
        const { page, requests } = await openErrorPage(context, address);
        // Give an injected handler the chance it would have: hover over the whole page.
        await page.mouse.move(10, 10);
        await page.mouse.move(200, 300, { steps: 5 });
        const seen = await page.evaluate(readPage);
        assert.deepEqual(seen.body, ['main', 'script', 'script']);
        assert.equal(seen.scripts, 2);
        assert.deepEqual(seen.parts, PARTS);
        assert.deepEqual(seen.mainAttributes, { 'data-retry': 'by-itself', 'data-tries': '0' });
        assert.equal(seen.shownAddress, address);
        assert.equal(seen.addressHidden, false);
        assert.deepEqual(hostileRuns, []);
        assert.deepEqual(dialogs, []);
        assert.deepEqual([...new Set(requests)].sort(), LOCAL_FILES);
      });
    }
  });

  describe('Try again', () => {
    // Where the button leads: back to the failed address when it is one to load again, else to
    // the start page, which finds its own way to the site.
    const CASES = [
      { address: SITE_ADDRESS, goes: SITE_ADDRESS },
      { address: `${SITE_ADDRESS}#lobby`, goes: `${SITE_ADDRESS}#lobby` },
      { address: 'https://pay.example.test/3ds?session=a%22b%27c&next=%3Cx%3E', goes: 'https://pay.example.test/3ds?session=a%22b%27c&next=%3Cx%3E' },
      { address: '', goes: START_URL },
      { address: 'javascript:hostile(1)', goes: START_URL },
      { address: 'not an address', goes: START_URL },
    ];
    for (const { address, goes } of CASES) {
      for (const how of ['click', 'Enter']) {
        test(`${how} on ${JSON.stringify(address)} opens ${goes}`, PER_TEST, async () => {
          const { page, retries } = await openErrorPage(context, address);
          const before = await page.evaluate(readPage);
          assert.equal(before.focused, 'retry', 'the button has the focus at load');
          assert.equal(before.addressHidden, address === '', 'the address line shows when there is one');

          if (how === 'click') await page.locator('#retry').click();
          else await page.keyboard.press('Enter');
          await page.waitForURL(goes);
          if (goes === START_URL) {
            await waitForNotice(page);  // the start page found no site: nothing else answers
            assert.deepEqual(retries, []);
          } else {
            assert.deepEqual(retries, [goes.replace(/#.*/, '')]);
          }
          assert.deepEqual(hostileRuns, []);
          assert.deepEqual(dialogs, []);
        });
      }
    }

    test('the page at its own address, without an address put in, offers the start page', PER_TEST, async () => {
      await routeSite(context);
      const page = await context.newPage();
      await page.goto(ERROR_URL);
      const seen = await page.evaluate(readPage);
      assert.equal(seen.shownAddress, '');
      assert.equal(seen.addressHidden, true);
      await page.locator('#retry').click();
      await page.waitForURL(START_URL);
    });
  });

  test('offline, the page is whole and asks the network for nothing', PER_TEST, async () => {
    await context.setOffline(true);
    const { page, requests } = await openErrorPage(context, SITE_ADDRESS);
    const seen = await page.evaluate(readPage);
    assert.deepEqual(seen.icon, [true, 192, 192]);
    assert.equal(seen.shownAddress, SITE_ADDRESS);
    assert.deepEqual([...requests].sort(), LOCAL_FILES);  // each once
  });
});

// The error texts of a language, from the pages' own table, the last one the wait before the
// first try by itself.
const texts = (language) => {
  const { failed: [title, message], retry } = PAGE_TEXT[language];
  return [title, message, retry, waitText(language, 2)];
};

// Every language of the start page, and its fallbacks.
const LANGUAGE_CASES = [
  { languages: ['EN-us'], language: 'EN-us', expect: 'en', dir: 'ltr' },
  { languages: ['he-IL'], language: 'he-IL', expect: 'he', dir: 'rtl' },
  { languages: ['iw'], language: 'iw', expect: 'he', dir: 'rtl' },
  { languages: ['fr-CA'], language: 'fr-CA', expect: 'fr', dir: 'ltr' },
  { languages: ['es-419'], language: 'es-419', expect: 'es', dir: 'ltr' },
  { languages: ['ru-RU', 'en'], language: 'en-US', expect: 'ru', dir: 'ltr' },
  { languages: ['ar-EG'], language: 'ar-EG', expect: 'ar', dir: 'rtl' },
  { languages: ['DE-at'], language: 'DE-at', expect: 'de', dir: 'ltr' },
  { languages: ['pt-BR', 'en-US'], language: 'pt-BR', expect: 'pt', dir: 'ltr' },
  { languages: ['it-IT'], language: 'it-IT', expect: 'it', dir: 'ltr' },
  // Unknown languages and missing answers.
  { languages: ['zh-CN', 'fr'], language: 'zh-CN', expect: 'en', dir: 'ltr' },
  { languages: ['ja-JP', 'de-DE'], language: 'ja-JP', expect: 'en', dir: 'ltr' },
  { languages: [], language: 'es-MX', expect: 'es', dir: 'ltr' },
  { languages: null, language: '', expect: 'en', dir: 'ltr' },
  { locale: 'ar-EG', expect: 'ar', dir: 'rtl' },
];

describe('error page language', () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());

  for (const c of LANGUAGE_CASES) {
    test(`${describeLanguages(c)} → ${c.expect} texts, dir ${c.dir}`, PER_TEST, async () => {
      const context = await browser.newContext(c.locale ? { locale: c.locale } : {});
      try {
        if (!c.locale) {
          await context.addInitScript(preferLanguages, { languages: c.languages, language: c.language });
        }
        await holdClock(context);
        const { page } = await openErrorPage(context, SITE_ADDRESS);
        const seen = await page.evaluate(() => ({
          lang: document.documentElement.getAttribute('lang'),
          dir: document.documentElement.getAttribute('dir'),
          direction: getComputedStyle(document.body).direction,
          texts: ['title', 'body', 'retry', 'next'].map((id) => document.getElementById(id).textContent),
          documentTitle: document.title,
          // The address reads left to right in every language.
          address: [document.getElementById('address').textContent, getComputedStyle(document.getElementById('address')).direction],
        }));
        assert.deepEqual(seen, {
          lang: c.expect,
          dir: c.dir,
          direction: c.dir,
          texts: texts(c.expect),
          documentTitle: 'Kestrova Poker',
          address: [SITE_ADDRESS, 'ltr'],
        });
      } finally {
        await context.close();
      }
    });
  }
});

// Computed styles of the parts both pages share; the error page is meant to look like the start
// page's offline notice.
function sharedLook() {
  const style = (element, properties) => {
    const computed = getComputedStyle(element);
    return Object.fromEntries(properties.map((p) => [p, computed.getPropertyValue(p)]));
  };
  const box = (element) => {
    const rect = element.getBoundingClientRect();
    return [rect.width, rect.height];
  };
  const icon = document.querySelector('img');
  return {
    body: style(document.body, ['background-image', 'background-color', 'color', 'font-family', 'font-size', 'text-align']),
    icon: { ...style(icon, ['border-radius']), shown: box(icon), complete: icon.complete, natural: icon.naturalWidth },
    title: style(document.getElementById('title'), ['color', 'font-size', 'font-weight', 'margin']),
    message: style(document.getElementById('body'), ['color', 'font-size', 'margin']),
    button: style(document.getElementById('retry'), ['background-image', 'color', 'border-radius', 'min-height', 'padding', 'font']),
  };
}

describe('error page look', () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());

  test('icon, gold title, message and button look as on the start page', PER_TEST, async () => {
    const startContext = await browser.newContext();
    const errorContext = await browser.newContext();
    try {
      await routeSite(startContext, { probe: (route) => route.abort('internetdisconnected') });
      const startPage = await startContext.newPage();
      await startPage.goto(START_URL);
      await waitForNotice(startPage);
      const start = await startPage.evaluate(sharedLook);

      const { page } = await openErrorPage(errorContext, SITE_ADDRESS);
      const error = await page.evaluate(sharedLook);
      assert.deepEqual(error, start);
      assert.equal(error.title.color, 'rgb(245, 197, 66)');
      assert.deepEqual(error.icon.shown, [96, 96]);
    } finally {
      await startContext.close();
      await errorContext.close();
    }
  });

  // The smallest main window, with addresses far longer than it is wide.
  for (const length of [300, 2000, 100_000]) {
    test(`a ${length}-character address leaves the whole page in view in the smallest window`, PER_TEST, async () => {
      const context = await browser.newContext({ viewport: { width: 360, height: 560 } });
      try {
        const address = `${SITE_ADDRESS}&click=${'x9'.repeat(length)}`.slice(0, length);
        const { page } = await openErrorPage(context, address);
        const seen = await page.evaluate(() => {
          const inView = (element) => {
            const box = element.getBoundingClientRect();
            return box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
          };
          const root = document.documentElement;
          return {
            inView: ['title', 'body', 'address', 'retry'].map((id) => inView(document.getElementById(id))),
            icon: inView(document.querySelector('img')),
            scrolls: [root.scrollWidth > root.clientWidth, root.scrollHeight > root.clientHeight],
            address: document.getElementById('address').textContent.length,
          };
        });
        assert.deepEqual(seen, { inView: [true, true, true, true], icon: true, scrolls: [false, false], address: length });
      } finally {
        await context.close();
      }
    });
  }
});
