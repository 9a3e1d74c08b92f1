// decode_latency [--words N] [--length L] [--steps T] [--repeats R] [--seed S]
//
// What live input sees: the decoder build and one decode() at 1, 2, 4 and
// all threads (latency_rows.h), one markdown table row per measurement.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "latency_rows.h"

int main(int argc, char** argv) {
  vantrel::bench::latency_case c;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* v = argv[i + 1];
    if (std::strcmp(argv[i], "--words") == 0) c.words = std::atoi(v);
    else if (std::strcmp(argv[i], "--length") == 0) c.mean_length = std::atof(v);
    else if (std::strcmp(argv[i], "--steps") == 0) c.steps = std::atoi(v);
    else if (std::strcmp(argv[i], "--repeats") == 0) c.repeats = std::max(1, std::atoi(v));
    else if (std::strcmp(argv[i], "--seed") == 0) c.seed = std::strtoull(v, nullptr, 10);
    else {
      std::fprintf(stderr, "usage: decode_latency [--words N] [--length L] [--steps T] [--repeats R] [--seed S]\n");
      return 2;
    }
  }
  vantrel::bench::print_latency_rows(c);
  return 0;
}
