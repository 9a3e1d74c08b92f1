// live_guesses_bench [google-benchmark flags]
//
// One update of the live guesses against the forward pass it is built on,
// and against decoding the same stroke: seeded dictionaries of 10,000 and
// 100,000 words (mean length 8), strokes of K = 48 angles tracing one word.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "decoder_internals.h"
#include "flat_trie.h"
#include "vantrel/decoder.h"
#include "vantrel/live.h"
#include "vantrel/word_list.h"
#include "workload.h"

namespace vantrel::bench {
namespace {

constexpr int kSteps = 48;

struct fixture {
  decoder dec;
  std::vector<double> angles;
};

// One decoder per dictionary size, built on first use.
const fixture& fixture_of(int words) {
  static std::map<int, std::unique_ptr<fixture>> built;
  auto& slot = built[words];
  if (!slot) {
    const weighted_words dict = make_dictionary({words, 8.0, 1});
    const std::vector<double> weights(dict.weights.begin(), dict.weights.end());
    const word_list list = make_word_list(dict.words, weights);
    slot = std::make_unique<fixture>(fixture{decoder(list.get()), make_stroke(dict.words[words / 2], kSteps, 0.3, 2)});
  }
  return *slot;
}

// The forward pass over all K angles, as decode() runs it: every row
// weighted by its angle and moved on.
void run_forward_pass(const fixture& f) {
  const flat_trie& trie = decoder_internals::prefix_tables(f.dec);
  std::vector<double> row(trie.size(), 0.0);
  row[0] = 1.0;
  trie_walker walker(trie, f.angles, f.dec.settings().sigma);
  walker.start(row.data(), 0);
  for (int t = 1; t < kSteps; ++t) walker.step(nullptr, t);
  walker.step(row.data(), -1);
  benchmark::DoNotOptimize(row.data());
}

void forward_pass(benchmark::State& state) {
  const fixture& f = fixture_of(static_cast<int>(state.range(0)));
  for (auto _ : state) run_forward_pass(f);
}

void live_update(benchmark::State& state) {
  const fixture& f = fixture_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(live_guesses(f.dec, f.angles, 3));
}

// The two alternated, so that a busy machine slows both alike: the median
// of each and the median of their ratio, per pair.
void live_over_forward(benchmark::State& state) {
  const fixture& f = fixture_of(static_cast<int>(state.range(0)));
  using clock = std::chrono::steady_clock;
  std::vector<double> forward_ms, live_ms, ratio;
  for (auto _ : state) {
    const auto a = clock::now();
    run_forward_pass(f);
    const auto b = clock::now();
    benchmark::DoNotOptimize(live_guesses(f.dec, f.angles, 3));
    const auto c = clock::now();
    forward_ms.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    live_ms.push_back(std::chrono::duration<double, std::milli>(c - b).count());
    ratio.push_back(live_ms.back() / forward_ms.back());
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  state.counters["forward_ms"] = median(forward_ms);
  state.counters["live_ms"] = median(live_ms);
  state.counters["live/forward"] = median(ratio);
}

void decode_stroke(benchmark::State& state) {
  const fixture& f = fixture_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(f.dec.decode(f.angles, {.top = 3, .threads = 1}));
}

BENCHMARK(forward_pass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(live_update)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(live_over_forward)->Arg(10000)->Arg(100000)->Iterations(31)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_stroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::bench

BENCHMARK_MAIN();
