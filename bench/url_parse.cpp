// Url::parse over the web-platform-tests inputs and over a corpus of typical addresses, in
// nanoseconds per URL. bench/run_url_parse.sh runs it beside Node's URL on the same inputs.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/url/url.h"

namespace {

struct Case {
  std::string input;
  std::string base;  // empty: none
};

std::vector<Case> load_corpus() {
  std::vector<Case> cases;
  std::ifstream file(KESTROVA_BENCH_DIR "/url_parse_corpus.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
      cases.push_back({line, {}});
    } else {
      cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
  }
  return cases;
}

std::vector<Case> load_wpt() {
  std::vector<Case> cases;
  std::ifstream file(KESTROVA_WPT_DIR "/urltestdata.json");
  if (!file) return cases;
  std::stringstream text;
  text << file.rdbuf();
  for (const auto& item : nlohmann::json::parse(text.str())) {
    if (!item.is_object()) continue;
    cases.push_back({item["input"].get<std::string>(),
                     item["base"].is_string() ? item["base"].get<std::string>() : std::string()});
  }
  return cases;
}

// One iteration parses every case, as `new URL(input, base)` does: the base text is parsed too.
void parse_all(benchmark::State& state, const std::vector<Case>& cases) {
  if (cases.empty()) {
    state.SkipWithError("no input (missing data file)");
    return;
  }
  for (auto _ : state) {
    for (const Case& c : cases) {
      if (c.base.empty()) {
        auto url = shell::Url::parse(c.input);
        benchmark::DoNotOptimize(url);
      } else {
        const auto base = shell::Url::parse(c.base);
        auto url = base ? shell::Url::parse(c.input, &*base) : std::nullopt;
        benchmark::DoNotOptimize(url);
      }
    }
  }
  state.counters["urls"] = static_cast<double>(cases.size());
  state.counters["ns_per_url"] = benchmark::Counter(
      static_cast<double>(cases.size()) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Case> corpus = load_corpus();
  static const std::vector<Case> wpt = load_wpt();
  // Wall-clock time, as the Node figure is measured.
  benchmark::RegisterBenchmark("url_parse/typical", parse_all, corpus)->UseRealTime();
  benchmark::RegisterBenchmark("url_parse/wpt", parse_all, wpt)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
