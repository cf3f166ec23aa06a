// The engine's preferred languages as a page sees them, replaced for a test.

// Run as an init script, before any script of the page. `languages: null` stands for an engine
// without the list.
export function preferLanguages({ languages, language }) {
  Object.defineProperty(Navigator.prototype, 'languages', {
    configurable: true,
    get: () => (languages === null ? undefined : Object.freeze([...languages])),
  });
  Object.defineProperty(Navigator.prototype, 'language', { configurable: true, get: () => language });
}

// A case's name: its list and single language, or Chromium's own language setting.
export function describeLanguages(c) {
  if (c.locale) return `Chromium locale ${c.locale}`;
  const list = c.languages === null ? 'no list' : JSON.stringify(c.languages);
  return `languages ${list}, language ${JSON.stringify(c.language)}`;
}
