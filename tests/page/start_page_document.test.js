// The start page as the engine builds it from the embedded bytes: its parts in order, and the
// icon as decoded and shown.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, PER_TEST, until } from './support/browser.js';
import { asset } from './support/fixture.js';
import { routeSite, shownState, START_URL } from './support/start_page.js';

// Width, height, bit depth, colour type, interlace method from the PNG header.
function pngHeader(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return {
    width: bytes.readUInt32BE(16),
    height: bytes.readUInt32BE(20),
    bitDepth: bytes[24],
    colourType: bytes[25],
    interlace: bytes[28],
  };
}

describe('start page document', () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());

  test('the icon is a 192 × 192 RGBA PNG, not interlaced', PER_TEST, () => {
    const icon = asset('/icon.png');
    assert.ok(icon, 'the icon is embedded');
    assert.deepEqual(pngHeader(icon), { width: 192, height: 192, bitDepth: 8, colourType: 6, interlace: 0 });
  });

  test('while probing, the page shows the icon at 96 × 96 and the spinner', PER_TEST, async () => {
    const context = await browser.newContext();
    try {
      const { probes } = await routeSite(context);
      const page = await context.newPage();
      await page.goto(START_URL);
      await until(() => probes.length === 1, 'the probe');
      assert.equal(await shownState(page), 'spinner');
      const found = await page.evaluate(() => {
        const image = document.querySelector('img');
        const box = image.getBoundingClientRect();
        const parts = (element) => [...element.children].map((child) => {
          const attributes = Object.fromEntries([...child.attributes].map((a) => [a.name, a.value]));
          return { tag: child.localName, attributes };
        });
        return {
          icon: { complete: image.complete, natural: [image.naturalWidth, image.naturalHeight], shown: [box.width, box.height] },
          main: parts(document.body.firstElementChild),
          notice: parts(document.getElementById('offline')),
          heading: (({ width, height }) => [document.querySelector('h1.unseen').textContent, width * height])(
            document.querySelector('h1.unseen').getBoundingClientRect()),
          spinning: getComputedStyle(document.getElementById('loading')).animationName,
          viewport: document.querySelector('meta[name="viewport"]').content,
          charset: document.characterSet,
        };
      });
      assert.deepEqual(found.icon, { complete: true, natural: [192, 192], shown: [96, 96] });
      assert.deepEqual(found.main.map((p) => [p.tag, p.attributes]), [
        ['h1', { class: 'unseen' }],  // the page's heading for assistive technology only
        ['img', { src: 'icon.png', alt: '' }],
        ['div', { id: 'loading', class: 'spinner', role: 'status', 'aria-label': 'Loading' }],
        ['div', { id: 'offline', hidden: '' }],
      ]);
      // Filled in by the script at load, shown only when offline.
      assert.deepEqual(found.notice.map((p) => [p.tag, p.attributes]), [
        ['h1', { id: 'title' }],
        ['p', { id: 'body' }],
        ['p', { id: 'next', class: 'next' }],
        ['button', { id: 'retry', type: 'button' }],
      ]);
      assert.deepEqual(found.heading, ['Kestrova Poker', 1], 'a heading that takes no room on screen');
      assert.equal(found.spinning, 'spin');
      assert.equal(found.viewport, 'width=device-width, initial-scale=1');
      assert.equal(found.charset, 'UTF-8');
    } finally {
      await context.close();
    }
  });
});
