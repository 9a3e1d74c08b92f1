// libFuzzer target: arbitrary text as a character table, and as a JSON
// Lines file of drawings decoded against a small table stroke by stroke;
// every message must be fit to print, a drawing's candidates after its
// last stroke those of decoding it whole, summing to at most 1, and its
// batch line valid JSON.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "message_checks.h"
#include "vantrel/input_error.h"
#include "vantrel/toolkit/character_records.h"

namespace {

const vantrel::tool::character_decoder& small_table() {
  static const vantrel::tool::character_decoder dec(
      vantrel::tool::character_table::parse("A\tR D\nB\tR D7\nC\tR *\nD\t1 3 R\nE\tRU\n", "fuzz"), {},
      {.resample = 16});
  return dec;
}

void check_drawing(const vantrel::tool::character_record& record) {
  const vantrel::tool::character_decoder& dec = small_table();
  vantrel::tool::character_session drawing(dec);
  std::vector<vantrel::tool::stroke_reading> readings;
  for (std::size_t i = 0; i < record.strokes.size(); ++i) {
    drawing.add_stroke(record.strokes[i]);
    readings.push_back(dec.read_stroke(record.strokes[i], static_cast<int>(i)));
  }
  const vantrel::tool::character_result kept = drawing.candidates(10);
  const vantrel::tool::character_result whole = dec.candidates(readings, 10);
  double total = 0.0;
  for (std::size_t i = 0; i < kept.top.size(); ++i) {
    if (i >= whole.top.size() || kept.top[i].entry != whole.top[i].entry ||
        kept.top[i].probability != whole.top[i].probability)
      std::abort();
    total += kept.top[i].probability;
  }
  if (kept.top.size() != whole.top.size() || total > 1.0 + 1e-9 || (kept.fits && !(total > 0.0))) std::abort();
  const std::string line =
      vantrel::tool::character_batch_line(dec, {1, record, vantrel::tool::decode_drawing(dec, record.strokes, 3), ""});
  if (!nlohmann::json::accept(line)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const vantrel::tool::character_table table = vantrel::tool::character_table::parse(text, "fuzz");
    if (table.entries().empty() || table.nodes().empty()) std::abort();
  } catch (const vantrel::input_error& e) {
    check_message(e.what());
  }
  for (const vantrel::tool::numbered_line& line : vantrel::tool::split_jsonl(text)) {
    try {
      check_drawing(vantrel::tool::parse_character_record(line.text, "fuzz"));
    } catch (const vantrel::input_error& e) {
      check_message(e.what());
    }
  }
  return 0;
}
