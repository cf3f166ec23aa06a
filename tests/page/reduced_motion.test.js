// A player who asked the system for less motion sees no turning spinner on either built-in page:
// the start page's indicator stays in view, still or pulsing slowly. Without the wish it turns.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { holdClock, launch, PER_TEST, until } from './support/browser.js';
import { openErrorPage } from './support/error_page.js';
import { routeSite, START_URL } from './support/start_page.js';

const SITE_ADDRESS = 'https://www.kestrovapoker.com/play?utm_source=windows_app';

// Every running animation of the page: what it changes, how long one round lasts, and whether the
// start page's indicator is in view.
function motion() {
  const animations = document.getAnimations().map((animation) => {
    const frames = animation.effect.getKeyframes();
    return {
      changes: [...new Set(frames.flatMap((frame) => Object.keys(frame)))]
        .filter((key) => !['offset', 'computedOffset', 'easing', 'composite'].includes(key))
        .sort(),
      seconds: animation.effect.getTiming().duration / 1000,
    };
  });
  const indicator = document.getElementById('loading');
  const box = indicator?.getBoundingClientRect();
  return { animations, indicatorShown: indicator ? box.width > 0 && box.height > 0 && indicator.checkVisibility() : null };
}

const PAGES = {
  'start page': async (context) => {
    const { probes } = await routeSite(context);  // the probe is held: the spinner shows
    const page = await context.newPage();
    await page.goto(START_URL);
    await until(() => probes.length === 1, 'the probe');
    return page;
  },
  'error page': async (context) => (await openErrorPage(context, SITE_ADDRESS)).page,
};

describe('motion', () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());

  for (const [name, open] of Object.entries(PAGES)) {
    for (const reducedMotion of ['reduce', 'no-preference']) {
      test(`${name}, reduced motion ${reducedMotion}`, PER_TEST, async () => {
        const context = await browser.newContext({ reducedMotion });
        try {
          await holdClock(context);
          const seen = await (await open(context)).evaluate(motion);
          const turning = seen.animations.filter((a) => a.changes.includes('transform'));
          if (name === 'start page') assert.equal(seen.indicatorShown, true, 'the indicator is in view');
          if (reducedMotion === 'reduce') {
            assert.deepEqual(turning, [], 'nothing turns');
            // Anything else that moves does so slowly and only fades.
            for (const a of seen.animations) {
              assert.deepEqual(a.changes, ['opacity']);
              assert.ok(a.seconds >= 1, `a round of ${a.seconds} s is no slow pulse`);
            }
          } else if (name === 'start page') {
            assert.equal(turning.length, 1, 'the spinner turns');
          }
        } finally {
          await context.close();
        }
      });
    }
  }
});
