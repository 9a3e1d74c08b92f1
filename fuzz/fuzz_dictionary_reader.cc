// Feeds arbitrary bytes to the dictionary reader. A read either throws
// input_error or yields a list whose every weight is finite and whose words
// fit the word buffer; the direction check then passes or throws.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace {

void check_list(const stringdist& dist) {
  double sum = 0.0;
  bool any_negative = false;
  for (int i = 0; i < dist.count; ++i) {
    const size_t length = std::strlen(dist.strings[i]);
    if (length == 0 || length > 999 || !std::isfinite(dist.probs[i])) std::abort();
    sum += dist.probs[i];
    any_negative = any_negative || dist.probs[i] < 0;
  }
  // With negative weights the normalised sum may lose all its precision.
  if (dist.count > 0 && !any_negative && std::fabs(sum - 1.0) > 1e-6) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (in == nullptr) return 0;
  try {
    const vantrel::word_list list = vantrel::read_dictionary(in, "dict");
    check_list(list.get());
    try {
      vantrel::check_direction_words(list.get(), "dict");
    } catch (const vantrel::input_error&) {
    }
  } catch (const vantrel::input_error&) {
  }
  std::fclose(in);
  return 0;
}
