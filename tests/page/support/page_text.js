// The built-in pages' shared table, read from the program's own pages.js (the embedded bytes, as
// the shell serves them) rather than copied: the tests check that each page shows the entry its
// language rule picks, and that the table holds the program's languages.
import vm from 'node:vm';

import { asset } from './fixture.js';

// pages.js only declares: run in a context of its own, with the little of a page its language
// rule reads and writes, its constants and functions are read back from the script's scope.
function loadShared(navigator = {}) {
  const bytes = asset('/pages.js');
  if (!bytes) throw new Error('no /pages.js among the embedded files');
  const elements = new Map();
  const document = {
    documentElement: {},
    getElementById: (id) => elements.get(id) ?? elements.set(id, {}).get(id),
  };
  const context = vm.createContext({ navigator, document });
  vm.runInContext(bytes.toString('utf8'), context, { filename: 'pages.js' });
  return { context, document };
}

const shared = vm.runInContext('({ PAGE_TEXT, RIGHT_TO_LEFT, RETRY_DELAYS_S })', loadShared().context);

// By language: offline and failed ([title, message]), retry, wait ("#" for the seconds), loading.
export const PAGE_TEXT = shared.PAGE_TEXT;
export const RIGHT_TO_LEFT = shared.RIGHT_TO_LEFT;
export const RETRY_DELAYS_S = shared.RETRY_DELAYS_S;

// The wait as the page shows it with `seconds` left.
export const waitText = (language, seconds) => PAGE_TEXT[language].wait.replace('#', String(seconds));

// The language and direction the pages' own rule gives a document when the engine's first
// preferred language is `tag`.
export function pageLanguage(tag) {
  const { context, document } = loadShared({ languages: [tag], language: tag });
  vm.runInContext('applyLanguage(chooseLanguage(), "offline")', context);
  const { lang, dir } = document.documentElement;
  return { lang, dir };
}
