// Node's built-in URL on the same inputs as url_parse.cpp, as the peer figure.
// Usage: node url_parse.js <corpus.txt> <urltestdata.json> [seconds per set]
'use strict';
const fs = require('node:fs');

const [corpusPath, wptPath, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 2);

function loadCorpus(path) {
  return fs.readFileSync(path, 'utf8').split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map((line) => {
      const tab = line.indexOf('\t');
      return tab < 0 ? { input: line, base: undefined }
                     : { input: line.slice(0, tab), base: line.slice(tab + 1) };
    });
}

function loadWpt(path) {
  return JSON.parse(fs.readFileSync(path, 'utf8'))
    .filter((item) => typeof item === 'object')
    .map((item) => ({ input: item.input, base: item.base === null ? undefined : item.base }));
}

let sink = 0;
function parseAll(cases) {
  for (const c of cases) {
    try {
      sink += new URL(c.input, c.base).href.length;
    } catch {
      sink += 1;
    }
  }
}

// Warm up, then run whole passes for about `seconds` in five rounds; report the median round.
function measure(cases) {
  const start = process.hrtime.bigint();
  while (Number(process.hrtime.bigint() - start) < 0.5e9) parseAll(cases);
  const rounds = [];
  for (let round = 0; round < 5; ++round) {
    let passes = 0;
    const t0 = process.hrtime.bigint();
    let elapsed = 0;
    while (elapsed < (seconds * 1e9) / 5) {
      parseAll(cases);
      ++passes;
      elapsed = Number(process.hrtime.bigint() - t0);
    }
    rounds.push(elapsed / (passes * cases.length));
  }
  rounds.sort((a, b) => a - b);
  return rounds[2];
}

const result = {
  node: process.version,
  typical: { urls: 0, ns_per_url: 0 },
  wpt: { urls: 0, ns_per_url: 0 },
};
const typical = loadCorpus(corpusPath);
result.typical = { urls: typical.length, ns_per_url: measure(typical) };
if (fs.existsSync(wptPath)) {
  const wpt = loadWpt(wptPath);
  result.wpt = { urls: wpt.length, ns_per_url: measure(wpt) };
}
if (sink === 0) console.error('nothing parsed');
console.log(JSON.stringify(result));
