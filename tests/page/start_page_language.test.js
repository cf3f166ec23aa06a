// The start page picks its notice language from the engine's preferred languages, once at load.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { holdClock, launch, PER_TEST } from './support/browser.js';
import { describeLanguages, preferLanguages } from './support/languages.js';
import { PAGE_TEXT, waitText } from './support/page_text.js';
import { fail, routeSite, shownState, START_URL, waitForNotice } from './support/start_page.js';

// The offline notice of a language, from the pages' own table; `next` is the wait before the
// first try by itself.
const notice = (language) => {
  const { offline: [title, message], retry } = PAGE_TEXT[language];
  return { title, message, button: retry, next: waitText(language, 2) };
};

// Preferred languages as the page sees them. `languages: null` stands for an engine without the
// list. `locale` instead uses Chromium's own language setting, with no script involved.
const CASES = [
  { languages: ['pt-BR', 'en-US'], language: 'pt-BR', expect: 'pt', lang: 'pt', dir: 'ltr' },
  // The list goes before the single language.
  { languages: ['ru-RU', 'en'], language: 'en-US', expect: 'ru', lang: 'ru', dir: 'ltr' },
  { languages: ['iw'], language: 'iw', expect: 'he', lang: 'he', dir: 'rtl' },
  { languages: ['he-IL'], language: 'he-IL', expect: 'he', lang: 'he', dir: 'rtl' },
  { languages: ['ar-EG'], language: 'ar-EG', expect: 'ar', lang: 'ar', dir: 'rtl' },
  { languages: ['EN-us'], language: 'EN-us', expect: 'en', lang: 'en', dir: 'ltr' },
  { languages: ['zh-CN', 'fr'], language: 'zh-CN', expect: 'en', lang: 'en', dir: 'ltr' },
  { languages: ['fr-CA'], language: 'fr-CA', expect: 'fr', lang: 'fr', dir: 'ltr' },
  { languages: ['es-419'], language: 'es-419', expect: 'es', lang: 'es', dir: 'ltr' },
  { languages: ['ru'], language: 'ru', expect: 'ru', lang: 'ru', dir: 'ltr' },
  { languages: ['DE-at'], language: 'DE-at', expect: 'de', lang: 'de', dir: 'ltr' },
  { languages: ['it-IT'], language: 'it-IT', expect: 'it', lang: 'it', dir: 'ltr' },
  // Only the first entry counts, even when a later one is supported.
  { languages: ['ja-JP', 'de-DE'], language: 'ja-JP', expect: 'en', lang: 'en', dir: 'ltr' },
  // Fallbacks: an empty first entry, an empty list, no list at all, nothing anywhere.
  { languages: ['', 'de'], language: 'fr-FR', expect: 'fr', lang: 'fr', dir: 'ltr' },
  { languages: [], language: 'es-MX', expect: 'es', lang: 'es', dir: 'ltr' },
  { languages: null, language: 'ru-RU', expect: 'ru', lang: 'ru', dir: 'ltr' },
  { languages: [''], language: '', expect: 'en', lang: 'en', dir: 'ltr' },
  { languages: null, language: '', expect: 'en', lang: 'en', dir: 'ltr' },
  { locale: 'pt-BR', expect: 'pt', lang: 'pt', dir: 'ltr' },
  { locale: 'he-IL', expect: 'he', lang: 'he', dir: 'rtl' },
  { locale: 'ar-EG', expect: 'ar', lang: 'ar', dir: 'rtl' },
  { locale: 'zh-CN', expect: 'en', lang: 'en', dir: 'ltr' },
];

describe('start page language', () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());

  for (const c of CASES) {
    test(`${describeLanguages(c)} → ${c.expect} texts, lang ${c.lang}, dir ${c.dir}`, PER_TEST, async () => {
      const context = await browser.newContext(c.locale ? { locale: c.locale } : {});
      try {
        if (!c.locale) {
          await context.addInitScript(preferLanguages, { languages: c.languages, language: c.language });
        }
        await routeSite(context, { probe: fail() });
        await holdClock(context);  // the notice stays: no try by itself comes
        const page = await context.newPage();
        await page.goto(START_URL);
        await waitForNotice(page);

        const seen = await page.evaluate(() => ({
          lang: document.documentElement.getAttribute('lang'),
          dir: document.documentElement.getAttribute('dir'),
          direction: getComputedStyle(document.body).direction,
          title: document.getElementById('title').textContent,
          message: document.getElementById('body').textContent,
          button: document.getElementById('retry').textContent,
          next: document.getElementById('next').textContent,
          documentTitle: document.title,
          alt: document.querySelector('img').getAttribute('alt'),
          spinnerLabel: document.getElementById('loading').getAttribute('aria-label'),
        }));
        assert.deepEqual(seen, {
          lang: c.lang,
          dir: c.dir,
          direction: c.dir,
          ...notice(c.expect),
          documentTitle: 'Kestrova Poker',
          alt: '',
          spinnerLabel: PAGE_TEXT[c.expect].loading,
        });
        assert.equal(await shownState(page), 'notice');
      } finally {
        await context.close();
      }
    });
  }
});
