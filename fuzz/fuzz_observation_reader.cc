// Feeds arbitrary bytes to the observation reader. A read either throws
// input_error or yields as many finite values as the count it reported.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vantrel/vantrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (in == nullptr) return 0;
  try {
    int reported = -1;
    const std::vector<double> values =
        vantrel::read_observations(in, "data", [&](int count) { reported = count; });
    if (values.empty() || static_cast<int>(values.size()) != reported) std::abort();
    for (double v : values) {
      if (!std::isfinite(v)) std::abort();
    }
  } catch (const vantrel::input_error&) {
  }
  std::fclose(in);
  return 0;
}
