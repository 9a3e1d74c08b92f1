// The time to build a decoder for a seeded dictionary and the in-process
// time of one decode() of a stroke of T samples, on 1, 2, 4 and all
// threads: medians, after one warm-up decode per thread count. Uses only
// the public decoder, so the same files measure earlier releases too.
#ifndef VANTREL_BENCH_LATENCY_ROWS_H
#define VANTREL_BENCH_LATENCY_ROWS_H

#include <cstdint>

namespace vantrel::bench {

struct latency_case {
  int words = 10000;
  double mean_length = 8;
  int steps = 47;
  int repeats = 31;  // decodes per thread count; builds: at most 9
  std::uint64_t seed = 1;
};

// Prints "| words | T | case | ms |" rows, one per measurement.
void print_latency_rows(const latency_case& c);

}  // namespace vantrel::bench

#endif  // VANTREL_BENCH_LATENCY_ROWS_H
