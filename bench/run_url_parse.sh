#!/usr/bin/env bash
# Times shell::Url::parse (Google Benchmark) and Node's built-in URL on the same inputs: the
# web-platform-tests inputs and bench/url_parse_corpus.txt. Prints ns per URL and the ratio.
# Usage: bench/run_url_parse.sh [build dir]   (default: build/linux; needs url_parse_bench built)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/linux}"
bin="$build/bench/url_parse_bench"
if [[ ! -x "$bin" ]]; then
  echo "run_url_parse.sh: $bin not found; build the target url_parse_bench first" >&2
  exit 2
fi
wpt="$(sed -n 's/^KESTROVA_WPT_DIR:PATH=//p' "$build/CMakeCache.txt")"
ours="$(mktemp)"
trap 'rm -f "$ours"' EXIT

"$bin" --benchmark_format=json --benchmark_min_time=1 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$ours"
peer="$(node "$here/url_parse.js" "$here/url_parse_corpus.txt" "$wpt/urltestdata.json" 5)"

node - "$ours" "$peer" <<'JS'
const fs = require('node:fs');
const ours = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const peer = JSON.parse(process.argv[3]);
const median = (name) =>
  ours.benchmarks.find((b) => b.run_name.startsWith(name) && b.aggregate_name === 'median');
console.log(`machine: ${ours.context.num_cpus} CPU(s) at ${ours.context.mhz_per_cpu} MHz; node ${peer.node}`);
for (const set of ['typical', 'wpt']) {
  const o = median(`url_parse/${set}`);
  if (!o || !peer[set].urls) continue;
  const oursNs = o.ns_per_url;
  const nodeNs = peer[set].ns_per_url;
  console.log(`${set.padEnd(8)} ${String(o.urls).padStart(4)} URLs: shell::Url ${oursNs.toFixed(1)} ns/URL, ` +
              `Node URL ${nodeNs.toFixed(1)} ns/URL, ratio ours/Node ${(oursNs / nodeNs).toFixed(2)}`);
}
JS
