// /v1/decode and /v1/live for drawings of several strokes.
#include <chrono>
#include <nlohmann/json.hpp>

#include "request_refusal.h"
#include "vantrel/service/request_handler.h"
#include "vantrel/toolkit/character_records.h"

namespace vantrel::service {
namespace {

using json = nlohmann::ordered_json;

constexpr int kMaxTop = 1000000;  // as the command line's --top

int read_top(const json& object, int standard) {
  if (!object.contains("top")) return standard;
  const json& top = object["top"];
  // A value over the long long range is refused too: 18446744073709551615 is stored unsigned and
  // converts to -1. 5.0 is refused as well, since it is held as a floating-point number.
  if (!top.is_number_integer() || top.get<long long>() < 0 || top.get<long long>() > kMaxTop)
    throw input_error("body: \"top\" must be an integer from 0 to " + std::to_string(kMaxTop));
  return top.get<int>();
}

void check_drawing_size(const tool::character_record& record, int max_points) {
  for (std::size_t i = 0; i < record.strokes.size(); ++i) {
    const tool::stroke& s = record.strokes[i];
    // A stroke comes as points or as angles, and the limit is applied to whichever list it has.
    const std::size_t n = s.points.empty() ? s.angles.size() : s.points.size();
    if (n > static_cast<std::size_t>(max_points))
      throw refusal(413, "body: stroke " + std::to_string(i + 1) + " has " + std::to_string(n) +
                             " points, over the limit of " + std::to_string(max_points));
  }
}

}  // namespace

// Reads the body twice: as a character record for the strokes, and as plain JSON for "reject" and
// "top". `prefix` goes on to the decoder and also picks the standard "top": 5 when set, 0
// otherwise.
response request_handler::decode_drawing(const request& r, bool prefix) {
  const tool::character_record record = tool::parse_character_record(r.body, "body");
  // Comes before the decoding, so an oversized stroke costs no decoder time.
  check_drawing_size(record, limits_.max_points);
  const json object = tool::parse_json(r.body);
  if (object.contains("reject")) throw input_error("body: \"reject\" is not for drawings of several strokes");
  const int top = read_top(object, prefix ? 5 : 0);
  const auto start = std::chrono::steady_clock::now();
  tool::character_decoding decoding;
  try {
    decoding = tool::decode_drawing(*characters_, record.strokes, top, prefix);
  } catch (const input_error& e) {
    throw input_error(std::string("body: ") + e.what());
  }
  // The clock starts after parsing and the checks, and a decode that throws never gets here, so
  // only finished decodes are measured.
  if (!prefix)
    metrics_.observe_decode(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  const tool::character_line line{1, record, std::move(decoding), ""};
  return {200, "application/json", tool::character_batch_line(*characters_, line) + "\n", ""};
}

}  // namespace vantrel::service
