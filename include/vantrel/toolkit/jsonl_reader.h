// Reads strokes written as JSON objects, one per line in a JSON Lines file:
//   {"id": "a1", "points": [[0, 0], [3, 1], ...], "word": "RU"}
//   {"id": 7, "angles": [0.1, 0.0, 1.5]}
#ifndef VANTREL_TOOL_JSONL_READER_H
#define VANTREL_TOOL_JSONL_READER_H

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/toolkit/stroke.h"
#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct stroke_record {
  nlohmann::ordered_json id;  // as given (null when absent), echoed back in results
  std::string word;   // the labelled word, marked "^RU$"; empty when absent
  stroke shape;
};

// One line of a JSON Lines file, numbered from 1.
struct numbered_line {
  int number;
  std::string_view text;
};

// The lines of `text` that are not blank, with their numbers; a leading
// UTF-8 byte-order mark is skipped.
std::vector<numbered_line> split_jsonl(std::string_view text);

// Parses one JSON value, after a byte-order mark if there is one. Throws
// vantrel::input_error for nesting deeper than kMaxJsonDepth and for syntax
// errors, with a message in valid UTF-8 that quotes a bounded excerpt.
nlohmann::ordered_json parse_json(std::string_view text);

// Parses one JSON object with "points" or "angles" (exactly one of them),
// optional "id" and optional "word". Throws vantrel::input_error with `where`.
stroke_record parse_stroke_record(std::string_view json_text, const std::string& where);

// The stroke of a "points" or an "angles" field, checked as a stroke
// record's are. Throws vantrel::input_error saying what is wrong.
std::vector<point> read_points_field(const nlohmann::ordered_json& field);
std::vector<double> read_angles_field(const nlohmann::ordered_json& field);

// "RU" or "^RU$" as the marked word "^RU$".
std::string marked_word(std::string_view word);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_JSONL_READER_H
