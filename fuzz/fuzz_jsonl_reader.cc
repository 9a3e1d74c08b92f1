// libFuzzer target: arbitrary text as a JSON Lines file of strokes, each
// line read and decoded as batch does; every message must be fit to print.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/stroke.h"
#include "vantrel/decoder.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"
#include "message_checks.h"

namespace {

const vantrel::decoder& small_decoder() {
  static const vantrel::decoder dec = [] {
    char* words[] = {const_cast<char*>("RU"), const_cast<char*>("UL"), const_cast<char*>("D*")};
    double weights[] = {2, 1, 1};
    return vantrel::decoder(stringdist{words, weights, 3});
  }();
  return dec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const vantrel::tool::numbered_line& line : vantrel::tool::split_jsonl(text)) {
    try {
      const vantrel::tool::stroke_record r = vantrel::tool::parse_stroke_record(line.text, "fuzz");
      const vantrel::decode_result result = small_decoder().decode(
          vantrel::tool::decoding_angles(r.shape, {16, false}), {3, true});
      if (result.labels.empty()) std::abort();
    } catch (const vantrel::input_error& e) {
      check_message(e.what());
    } catch (const std::invalid_argument& e) {
      check_message(e.what());
    }
  }
  return 0;
}
