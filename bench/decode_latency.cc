// decode_latency [--words N] [--length L] [--steps T] [--repeats R] [--seed S]
//
// What live input sees: the time to build a decoder for a seeded dictionary
// and the in-process time of one decode() of a stroke of T samples, on 1, 2,
// 4 and all threads; medians of R runs, after one warm-up decode per thread
// count. Uses only the public decoder, so the same file measures earlier
// releases too. Prints one markdown table row per measurement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/word_list.h"
#include "workload.h"

namespace {

using clock_type = std::chrono::steady_clock;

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

int main(int argc, char** argv) {
  int words = 10000, steps = 47, repeats = 31;
  double length = 8;
  unsigned long long seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* v = argv[i + 1];
    if (std::strcmp(argv[i], "--words") == 0) words = std::atoi(v);
    else if (std::strcmp(argv[i], "--length") == 0) length = std::atof(v);
    else if (std::strcmp(argv[i], "--steps") == 0) steps = std::atoi(v);
    else if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::max(1, std::atoi(v));
    else if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(v, nullptr, 10);
    else {
      std::fprintf(stderr, "usage: decode_latency [--words N] [--length L] [--steps T] [--repeats R] [--seed S]\n");
      return 2;
    }
  }
  const vantrel::bench::weighted_words dict = vantrel::bench::make_dictionary({words, length, seed});
  const std::vector<double> weights(dict.weights.begin(), dict.weights.end());
  const vantrel::word_list list = vantrel::make_word_list(dict.words, weights);
  const std::vector<double> angles =
      vantrel::bench::make_stroke(dict.words[seed % dict.words.size()], steps, 0.3, seed + 1);

  std::vector<double> builds;
  for (int r = 0; r < std::min(repeats, 9); ++r)
    builds.push_back(time_ms([&] { vantrel::decoder built(list.get()); }));
  std::printf("| %d | %d | decoder build | %.2f |\n", words, steps, median_ms(builds));

  const vantrel::decoder dec(list.get());
  const int all = vantrel::available_cores();
  for (int threads : {1, 2, 4, all}) {
    const vantrel::decode_options options{.top = 0, .position_weights = false, .threads = threads};
    dec.decode(angles, options);  // warm-up
    std::vector<double> runs;
    for (int r = 0; r < repeats; ++r) runs.push_back(time_ms([&] { dec.decode(angles, options); }));
    std::printf("| %d | %d | decode, %d thread%s | %.2f |\n", words, steps, threads, threads == 1 ? "" : "s",
                median_ms(runs));
    std::fflush(stdout);
  }
  return 0;
}
