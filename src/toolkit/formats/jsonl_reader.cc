#include "vantrel/toolkit/jsonl_reader.h"

#include <algorithm>
#include <cmath>

#include "vantrel/toolkit/input_text.h"
#include "vantrel/toolkit/points_reader.h"
#include "vantrel/toolkit/quoted_text.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {

namespace {

using json = nlohmann::ordered_json;

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
}

// The bytes of `text` from `end` on that complete a UTF-8 sequence `token`
// ends inside of: nlohmann stops at the first byte it cannot take.
std::string_view rest_of_last_character(std::string_view token, std::string_view text,
                                        std::size_t end) {
  const auto top_bits = [](char c) { return static_cast<unsigned char>(c) & 0xC0; };
  std::size_t lead = token.size();
  while (lead > 0 && token.size() - lead < 3 && top_bits(token[lead - 1]) == 0x80) --lead;
  if (lead == 0 || top_bits(token[lead - 1]) != 0xC0) return {};
  std::size_t more = 0;
  while (end + more < text.size() && more < 3 && top_bits(text[end + more]) == 0x80) ++more;
  return text.substr(std::min(end, text.size()), more);
}

// Where the token that nlohmann quotes after "last read: '" ends: before
// the closing quote at the end of its message, or before the closing quote
// of a last "; expected ..." naming one of its token kinds. The token itself
// is input and may hold either.
std::size_t end_of_last_read(std::string_view message) {
  static constexpr std::string_view kTokenKinds[] = {
      "<uninitialized>", "true literal", "false literal", "null literal", "string literal",
      "number literal", "'['", "'{'", "']'", "'}'", "':'", "','", "<parse error>",
      "end of input", "'[', '{', or a literal", "unknown token"};
  for (const std::string_view kind : kTokenKinds) {
    const std::string expected = "'; expected " + std::string(kind);
    if (message.ends_with(expected)) return message.size() - expected.size();
  }
  return message.ends_with('\'') ? message.size() - 1 : std::string_view::npos;
}

// nlohmann's messages start with "[json.exception.parse_error.101] ", and
// on a text of one line, their "line 1, " says nothing. Their "last read:"
// (or "number overflow parsing") holds the whole token, which may be
// megabytes long or cut inside a UTF-8 sequence: it is quoted as a bounded
// excerpt of whole characters instead. `end` is the offset in `text` after
// the last byte the parser read.
std::string readable_json_error(std::string message, std::string_view text, std::size_t end) {
  const std::size_t tag = message.find("] ");
  if (message.starts_with("[json.exception.") && tag != std::string::npos)
    message.erase(0, tag + 2);
  const std::size_t line = message.find("at line 1, column");
  if (text.find('\n') == std::string_view::npos && line != std::string::npos)
    message.erase(line + 3, 8);
  for (const std::string_view before_token : {"; last read: '", "number overflow parsing '"}) {
    const std::size_t token = message.find(before_token);
    const std::size_t token_end = end_of_last_read(message);
    if (token == std::string::npos || token_end == std::string::npos ||
        token_end < token + before_token.size())
      continue;
    const std::size_t begin = token + before_token.size();
    std::string read = message.substr(begin, token_end - begin);
    read += rest_of_last_character(read, text, end);
    message = message.substr(0, begin - 1) + quoted_text(read) + message.substr(token_end + 1);
    break;
  }
  return safe_utf8(message);
}

double number_at(const json& value, const std::string& what) {
  if (!value.is_number()) throw input_error(what + " is not a number");
  return value.get<double>();
}

bool is_direction_word(std::string_view word) {
  return !word.empty() && word.find_first_not_of("R9U7L1D3*") == std::string_view::npos;
}

stroke_record read_record(const json& object) {
  if (!object.is_object()) throw input_error("expected a JSON object");
  const bool has_points = object.contains("points");
  if (has_points == object.contains("angles"))
    throw input_error("expected exactly one of \"points\" and \"angles\"");
  stroke_record record;
  if (object.contains("id")) record.id = object["id"];
  if (object.contains("word")) {
    if (!object["word"].is_string()) throw input_error("\"word\" must be a string");
    record.word = marked_word(object["word"].get<std::string>());
  }
  if (has_points)
    record.shape.points = read_points_field(object["points"]);
  else
    record.shape.angles = read_angles_field(object["angles"]);
  return record;
}

}  // namespace

std::vector<point> read_points_field(const json& field) {
  if (!field.is_array()) throw input_error("\"points\" must be an array of [x, y] pairs");
  std::vector<point> points;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const json& pair = field[i];
    const std::string what = stroke_position("point", i, field.size());
    if (!pair.is_array() || pair.size() != 2) throw input_error(what + " must be a pair [x, y]");
    points.push_back({number_at(pair[0], what), number_at(pair[1], what)});
  }
  check_points(points);
  return points;
}

std::vector<double> read_angles_field(const json& field) {
  if (!field.is_array()) throw input_error("\"angles\" must be an array of numbers");
  std::vector<double> angles;
  for (std::size_t i = 0; i < field.size(); ++i)
    angles.push_back(number_at(field[i], stroke_position("angle", i, field.size())));
  check_angles(angles);
  return angles;
}

std::vector<numbered_line> split_jsonl(std::string_view text) {
  std::vector<numbered_line> lines;
  int number = 0;
  text = without_byte_order_mark(text);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!is_blank_line(line)) lines.push_back({number, line});
  }
  return lines;
}

std::string marked_word(std::string_view given) {
  std::string_view word = given;
  if (word.size() >= 2 && word.front() == '^' && word.back() == '$')
    word = word.substr(1, word.size() - 2);
  if (!is_direction_word(word))
    throw input_error("\"word\" must be a direction-word over R9U7L1D3*, got " +
                      quoted_text(given));
  std::string marked = "^";
  marked += word;
  return marked + "$";
}

nlohmann::ordered_json parse_json(std::string_view text) {
  text = without_byte_order_mark(text);
  const bool one_line = text.find('\n') == std::string_view::npos;
  const std::size_t deep = too_deep_at(text);
  if (deep != std::string_view::npos) {
    const std::string at = one_line ? "column " + std::to_string(deep + 1)
                                    : "byte " + std::to_string(deep + 1);
    throw input_error("arrays and objects nest deeper than " + std::to_string(kMaxJsonDepth) +
                      " levels (at " + at + ")");
  }
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    throw input_error(readable_json_error(e.what(), text, e.byte));
  } catch (const json::exception& e) {
    throw input_error(readable_json_error(e.what(), text, text.size()));
  }
}

stroke_record parse_stroke_record(std::string_view json_text, const std::string& where) {
  try {
    return read_record(parse_json(json_text));
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
}

}  // namespace vantrel::tool
