// The pages and the program speak the same languages: the pages' table and the program's own list
// of languages (the texts of its windows and dialogs) name the same ones, write each in the same
// direction and pick the same one for the system's preferred language.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { programChoice, programLanguages } from './support/fixture.js';
import { PAGE_TEXT, pageLanguage } from './support/page_text.js';

const PROGRAM = programLanguages();
const IN_PAGES = Object.keys(PAGE_TEXT);

describe('pages and program languages', () => {
  test('both fall back to English', () => {
    assert.equal(PROGRAM[0].code, 'en');
    assert.equal(pageLanguage('zh-CN').lang, 'en');
  });

  // Every language either side knows, and a few tags the rule maps or refuses.
  const codes = [...new Set([...PROGRAM.map((l) => l.code), ...IN_PAGES])];
  const tags = [...codes.map((code) => `${code.toUpperCase()}-XX`), 'iw', 'zh-TW', 'x', ''];
  for (const code of codes) {
    test(`${code}: in both tables, written ${PROGRAM.find((l) => l.code === code)?.dir ?? '?'} by both`, () => {
      const program = PROGRAM.find((l) => l.code === code);
      assert.ok(program, `the program has no texts in ${code}`);
      assert.ok(IN_PAGES.includes(code), `the pages have no texts in ${code}`);
      assert.deepEqual(pageLanguage(code), { lang: code, dir: program.dir });
    });
  }
  for (const tag of tags) {
    test(`a system preferring ${JSON.stringify(tag)} gets the same language from both`, () => {
      assert.equal(pageLanguage(tag).lang, programChoice(tag));
    });
  }
});
