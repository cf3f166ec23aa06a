// Headless Chromium from the distribution, as the page tests drive it. Playwright gives every
// launch a fresh temporary profile (user data directory) and removes it on close.
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.KESTROVA_CHROMIUM ?? '/usr/bin/chromium';

const ARGS = [
  '--headless',
  '--no-sandbox',  // the suite runs as root
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function launch(extraArgs = []) {
  return chromium.launch({ executablePath: CHROMIUM, args: [...ARGS, ...extraArgs] });
}

// Options for every test: a test that hangs fails after this long (the runner's own timeout
// would cover a whole file).
export const PER_TEST = { timeout: 120_000 };

// Polls `condition` (sync or async) until it is truthy; fails after a generous deadline.
export async function until(condition, what, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const CLOCK_START = Date.UTC(2026, 0, 1);
const PAUSE_AFTER_MS = 24 * 3600_000;

// Page time (timers, Date, performance.now) stands still for `target` (a page or a context) until
// the test moves it with clock.runFor. The installed clock runs on from a fixed time until it is
// paused, so the pause is set relative to that time, far enough ahead that no delay between the
// two calls can have passed it (never the test's own Date.now(), which can lie behind the page's
// clock).
export async function holdClock(target) {
  await target.clock.install({ time: CLOCK_START });
  await target.clock.pauseAt(CLOCK_START + PAUSE_AFTER_MS);
}

// Run as an init script: the page's Math.random answers `value` every time.
export function fixRandom(value) {
  Math.random = () => value;
}
