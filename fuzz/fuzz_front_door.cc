// libFuzzer target: the same stroke through every front-end's way in, which
// must accept and refuse it alike. The first byte says how the rest is read:
//
//   even: a JSON stroke, as `vantrel-tool batch` reads a line, as
//         `vantrel-tool decode --input json` reads a file, as the service
//         reads a /v1/decode or /v1/live body and as the JavaScript package
//         hands a stroke over (parse_stroke_record, then decoding_angles).
//         Each refuses it exactly when the others do, in the same words
//         after its own place, and batch's line is the service's answer.
//   odd:  raw doubles, 8 bytes each, angles or (bit 1) x, y pairs, as the
//         Python module and the JavaScript package take a typed array
//         (check_stroke), as a points or an angles file writes them, and,
//         when every value is finite, as a JSON line: accepted or refused
//         alike everywhere, JSON in the same words as the array.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message_checks.h"
#include "small_decoder.h"
#include "vantrel/decoder.h"
#include "vantrel/input_files.h"
#include "vantrel/service/request_handler.h"
#include "vantrel/toolkit/batch.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/points_reader.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/toolkit/stroke_lines.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/vantrel.h"

namespace {

using vantrel::input_error;
namespace tool = vantrel::tool;

void check(bool holds) {
  if (!holds) std::abort();
}

constexpr tool::shape_options kShape{16, false};

vantrel::service::request_handler& service() {
  static vantrel::service::request_handler handler(small_decoder(), {{"^RU$", "^UL$", "^D*$", "^R$"}, "fnv1a64:0"},
                                                   kShape, {.max_body = 1 << 20, .max_points = 1 << 20});
  return handler;
}

// What one way in made of a stroke: the decoded word and labels, or the
// message after the way's own place ("body: ", "stroke: ").
struct verdict {
  bool accepted = false;
  std::string word_and_labels;
  std::string message;
};

verdict decoded(const vantrel::decode_result& r) { return {true, r.word + " " + r.labels, ""}; }

verdict refused(const std::string& message, std::string_view place) {
  check_message(message);
  check(message.rfind(place, 0) == 0);
  return {false, "", message.substr(place.size())};
}

template <class Way>
verdict through(std::string_view place, Way&& way) {
  try {
    return decoded(way());
  } catch (const input_error& e) {
    return refused(e.what(), place);
  }
}

void check_alike(const verdict& a, const verdict& b) {
  check(a.accepted == b.accepted);
  check(a.word_and_labels == b.word_and_labels);
  check(a.message == b.message);
}

// The JSON stroke through batch, decode --input json, the service and the
// package's JSON form.
void json_stroke(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return;  // one line, as every way takes it
  const vantrel::decoder& dec = small_decoder();
  const std::vector<tool::batch_line> lines = tool::batch_lines(dec, text, "body", {.shape = kShape});
  if (lines.empty()) return;  // a blank line: batch skips it
  check(lines.size() == 1);
  const nlohmann::json line = nlohmann::json::parse(lines[0].json);
  const verdict batch = lines[0].error.empty()
                            ? verdict{true, line["word"].get<std::string>() + " " + line["labels"].get<std::string>(), ""}
                            : refused(lines[0].error, "body:1: ");
  verdict file = through("stroke: ", [&] {
    const tool::stroke_record record = tool::parse_stroke(text, tool::input_format::json, "stroke");
    return tool::decode_stroke(dec, record.shape, kShape, {}, "stroke");
  });
  // A stroke file's refusal may go on to say what the file looks like
  // instead; the refusal before that is the one every way gives.
  const std::string looks = batch.message + "; this file ";
  if (!batch.accepted && file.message.rfind(looks, 0) == 0) file.message = batch.message;
  const verdict package = through("stroke: ", [&] {
    const tool::stroke s = tool::parse_stroke_record(text, "stroke").shape;
    return tool::decode_stroke(dec, s, kShape, {}, "stroke");
  });
  check_alike(file, batch);
  check_alike(package, batch);

  // The service reads "top" and "reject" too; without them it answers as batch.
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_object() && (object.contains("top") || object.contains("reject"))) return;
  vantrel::service::request r;
  r.method = "POST";
  r.path = "/v1/decode";
  r.body = std::string(text);
  const vantrel::service::response answer = service().handle(r);
  if (batch.accepted) {
    check(answer.status == 200);
    check(answer.body == lines[0].json + "\n");
  } else {
    check(answer.status == 400);
    const verdict refusal = refused(nlohmann::json::parse(answer.body)["error"].get<std::string>(), "body: ");
    check(refusal.message == batch.message);
  }
  r.path = "/v1/live";
  check(service().handle(r).status == (batch.accepted ? 200 : 400));
}

std::string number_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Raw doubles through the array ways (Python, the package's typed arrays),
// the stroke files and, when they can be written as JSON, a JSON line.
void array_stroke(const std::uint8_t* data, std::size_t size) {
  const bool points = (data[0] & 2) != 0;
  std::vector<double> values((size - 1) / 8);
  if (!values.empty()) std::memcpy(values.data(), data + 1, values.size() * 8);
  if (points) values.resize(values.size() / 2 * 2);
  tool::stroke s;
  if (points)
    for (std::size_t i = 0; i < values.size(); i += 2) s.points.push_back({values[i], values[i + 1]});
  else
    s.angles = values;
  if (points && s.points.empty()) return;  // no points is an empty angle list to the arrays
  const vantrel::decoder& dec = small_decoder();
  const verdict array = through("stroke: ", [&] { return tool::decode_stroke(dec, s, kShape, {}, "stroke"); });

  // A stroke file of the same values: refused alike (its messages name lines or values, not positions).
  std::string file_text;
  if (points) {
    for (const tool::point& p : s.points) file_text += number_text(p.x) + " " + number_text(p.y) + "\n";
  } else {
    file_text = std::to_string(values.size()) + "\n";
    for (double v : values) file_text += number_text(v) + "\n";
  }
  const verdict file = through("stroke", [&] {
    const tool::input_format form = points ? tool::input_format::points : tool::input_format::angles;
    return tool::decode_stroke(dec, tool::parse_stroke(file_text, form, "stroke").shape, kShape, {}, "stroke");
  });
  check(file.accepted == array.accepted);
  if (file.accepted) check(file.word_and_labels == array.word_and_labels);

  for (double v : values)
    if (!std::isfinite(v)) return;  // JSON has no such number
  nlohmann::json line;
  if (points) {
    nlohmann::json pairs = nlohmann::json::array();
    for (const tool::point& p : s.points) pairs.push_back({p.x, p.y});
    line["points"] = pairs;
  } else {
    line["angles"] = values;
  }
  const verdict json = through("stroke: ", [&] {
    return tool::decode_stroke(dec, tool::parse_stroke_record(line.dump(), "stroke").shape, kShape, {}, "stroke");
  });
  check_alike(json, array);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    json_stroke({reinterpret_cast<const char*>(data) + 1, size - 1});
  else
    array_stroke(data, size);
  return 0;
}
