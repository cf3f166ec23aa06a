// Saves pictures of the start page and the error page for a look by eye (not a test): the spinner
// while the probe runs, the offline notice and the error page for a long address, in a
// left-to-right and a right-to-left language, at the main window's first size and at its smallest.
//   KESTROVA_PAGE_FIXTURE=build/.../page_fixture node tests/page/screenshots.js OUTPUT_DIR
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { holdClock, launch, until } from './support/browser.js';
import { openErrorPage } from './support/error_page.js';
import { fail, routeSite, START_URL, waitForNotice } from './support/start_page.js';

const output = process.argv[2];
if (!output) {
  console.error('usage: node screenshots.js OUTPUT_DIR');
  process.exit(2);
}
mkdirSync(output, { recursive: true });

const SIZES = { window: { width: 1280, height: 800 }, smallest: { width: 360, height: 560 } };
const FAILED_ADDRESS = `https://www.kestrovapoker.com/play?utm_source=windows_app&click=${'x9'.repeat(200)}`;
const browser = await launch();
try {
  for (const [sizeName, viewport] of Object.entries(SIZES)) {
    for (const locale of ['en-US', 'he-IL']) {
      for (const state of ['spinner', 'notice']) {
        const context = await browser.newContext({ viewport, locale });
        await holdClock(context);  // the notice stays, counting down from its first wait
        const { probes } = await routeSite(context, { probe: state === 'notice' ? fail() : undefined });
        const page = await context.newPage();
        await page.goto(START_URL);
        if (state === 'notice') await waitForNotice(page);
        else await until(() => probes.length === 1, 'the probe');
        const file = join(output, `${state}-${locale}-${sizeName}.png`);
        await page.screenshot({ path: file, animations: 'disabled' });
        console.log(file);
        await context.close();
      }
      const context = await browser.newContext({ viewport, locale });
      await holdClock(context);
      const { page } = await openErrorPage(context, FAILED_ADDRESS);
      const file = join(output, `error-${locale}-${sizeName}.png`);
      await page.screenshot({ path: file, animations: 'disabled' });
      console.log(file);
      await context.close();
    }
  }
} finally {
  await browser.close();
}
