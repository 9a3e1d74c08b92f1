// Feeds arbitrary bytes to the observation reader. A read either throws
// input_error or yields as many finite values as the count it reported, and
// those values are the ones the C library's own "%lf\n" reads from the same
// bytes: the reader only refuses more (numbers cut short), never reads other
// numbers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace {

// The values as "%lli\n" and "%lf\n" read them, as far as they read.
std::vector<double> scanf_values(const uint8_t* data, size_t size, size_t wanted) {
  std::vector<double> values;
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  long long count = 0;
  double v = 0.0;
  if (std::fscanf(in, "%lli\n", &count) == 1) {
    while (values.size() < wanted && std::fscanf(in, "%lf\n", &v) == 1) values.push_back(v);
  }
  std::fclose(in);
  return values;
}

}  // namespace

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
    const std::vector<double> reference = scanf_values(data, size, values.size());
    if (reference.size() != values.size() ||
        std::memcmp(reference.data(), values.data(), values.size() * sizeof(double)) != 0) {
      std::abort();
    }
  } catch (const vantrel::input_error&) {
  }
  std::fclose(in);
  return 0;
}
