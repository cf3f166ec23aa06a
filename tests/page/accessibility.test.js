// Both built-in pages, in every language of theirs and in each state a player meets, checked by
// the axe-core rule engine against WCAG 2.2 A and AA and its best practices: no violation.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { holdClock, launch, PER_TEST, until } from './support/browser.js';
import { openErrorPage } from './support/error_page.js';
import { preferLanguages } from './support/languages.js';
import { PAGE_TEXT } from './support/page_text.js';
import { fail, routeSite, START_URL, waitForNotice } from './support/start_page.js';

// The pages stay in their state on a held clock, which would hold axe's own timers too: axe runs
// with the timers the page had before the clock was installed.
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const AXE = `(function (setTimeout, clearTimeout) {\n${AXE_SOURCE}\n}).call(window, window.__realTimers.setTimeout, window.__realTimers.clearTimeout);`;
function keepRealTimers() {
  window.__realTimers = { setTimeout: window.setTimeout.bind(window), clearTimeout: window.clearTimeout.bind(window) };
}
const RULES = {
  runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
  resultTypes: ['violations'],
};
const SITE_ADDRESS = 'https://www.kestrovapoker.com/play?utm_source=windows_app';

// Each state in a fresh context of the language: opened and waited for.
const STATES = {
  'start page, probing': async (context) => {
    const { probes } = await routeSite(context);  // the probe is held
    const page = await context.newPage();
    await page.goto(START_URL);
    await until(() => probes.length === 1, 'the probe');
    return page;
  },
  'start page, offline': async (context) => {
    await routeSite(context, { probe: fail() });
    const page = await context.newPage();
    await page.goto(START_URL);
    await waitForNotice(page);
    return page;
  },
  'error page, counting down': async (context) => (await openErrorPage(context, SITE_ADDRESS)).page,
  'error page, waiting for the click': async (context) =>
    (await openErrorPage(context, SITE_ADDRESS, { retry: 'on-click' })).page,
};

// What axe finds, one line per rule and element, so that a failure says what and where.
async function violations(page) {
  await page.evaluate(AXE);
  const found = await page.evaluate((rules) => window.axe.run(document, rules), RULES);
  return found.violations.flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}) at ${n.target.join(' ')}: ${n.failureSummary}`));
}

describe('accessibility', () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());

  for (const language of Object.keys(PAGE_TEXT)) {
    for (const [state, open] of Object.entries(STATES)) {
      test(`${state}, in ${language}: no violation`, PER_TEST, async () => {
        const context = await browser.newContext();
        try {
          await context.addInitScript(preferLanguages, { languages: [language], language });
          await context.addInitScript(keepRealTimers);
          await holdClock(context);  // the page stays in its state
          const page = await open(context);
          assert.equal(await page.evaluate(() => document.documentElement.lang), language);
          assert.deepEqual(await violations(page), []);
        } finally {
          await context.close();
        }
      });
    }
  }
});
