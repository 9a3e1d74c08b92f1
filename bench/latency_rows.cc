/*
 * Times decoder builds and decodes on one seeded workload and prints a table row per median. The
 * word list and stroke are made once, before the timed sections, so no row includes their cost.
 * time_ms takes each measurement and median_ms reduces a series to one figure.
 */
#include "latency_rows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/word_list.h"
#include "workload.h"

namespace vantrel::bench {
namespace {

using clock_type = std::chrono::steady_clock;

// Needs at least one value: 31 timings give index 15, the middle; an even count gives the upper
// middle.
double median_ms(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

template <class F>
double time_ms(F&& f) {
  const auto start = clock_type::now();
  f();
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

}  // namespace

void print_latency_rows(const latency_case& c) {
  const weighted_words dict = make_dictionary({c.words, c.mean_length, c.seed});
  const std::vector<double> weights(dict.weights.begin(), dict.weights.end());
  const word_list list = make_word_list(dict.words, weights);
  const std::vector<double> angles = make_stroke(dict.words[c.seed % dict.words.size()], c.steps, 0.3, c.seed + 1);

  std::vector<double> builds;
  // The decoder dies inside the lambda, so its destruction is timed too. The default 31 repeats
  // are capped to 9 builds.
  for (int r = 0; r < std::min(c.repeats, 9); ++r) builds.push_back(time_ms([&] { decoder built(list.get()); }));
  std::printf("| %d | %d | decoder build | %.2f |\n", c.words, c.steps, median_ms(builds));

  const decoder dec(list.get());
  const int all = available_cores();
  for (int threads : {1, 2, 4, all}) {
    const decode_options options{.top = 0, .position_weights = false, .threads = threads};
    dec.decode(angles, options);  // warm-up
    std::vector<double> runs;
    for (int r = 0; r < c.repeats; ++r) runs.push_back(time_ms([&] { dec.decode(angles, options); }));
    std::printf("| %d | %d | decode, %d thread%s | %.2f |\n", c.words, c.steps, threads, threads == 1 ? "" : "s",
                median_ms(runs));
    std::fflush(stdout);
  }
}

}  // namespace vantrel::bench
