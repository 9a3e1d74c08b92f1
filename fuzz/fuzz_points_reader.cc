// libFuzzer target: arbitrary text as a pen-points file, then on to the
// angles the decoder would see; and as a stroke file of any form. Every
// message must be fit to print.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vantrel/toolkit/points_reader.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/toolkit/stroke.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"
#include "message_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vantrel::tool::looks_like_points(text);
  try {
    const vantrel::tool::stroke s{vantrel::tool::parse_points(text, "fuzz"), {}};
    for (double a : vantrel::tool::decoding_angles(s, {}))
      if (!std::isfinite(a)) std::abort();
  } catch (const vantrel::input_error& e) {
    check_message(e.what());
  }
  try {
    const vantrel::tool::stroke_record r =
        vantrel::tool::parse_stroke(text, vantrel::tool::input_format::automatic, "fuzz");
    for (double a : vantrel::tool::decoding_angles(r.shape, {}))
      if (!std::isfinite(a)) std::abort();
  } catch (const vantrel::input_error& e) {
    check_message(e.what());
  }
  return 0;
}
