// Drawings of characters as JSON Lines records, and their results as JSON
// and text:
//
//   {"id": 7, "char": "丁", "strokes": [[[x, y], ...], [[x, y], ...]]}
//   {"char": "丁", "angles": [[0.1, 0.0], [-1.5, -1.6, -2.3]]}
//     => {"char": "丁", "probability": 0.93, "words": ["R", "D7"],
//         "strokes": [{"word": "^R$", "probability": 0.99, "labels": "^RR$"}, ...],
//         "top": [{"char": "丁", "words": ["R", "D7"], "probability": 0.93}, ...]}
//
// "char" (the character drawn) and "words" (the stroke words it was drawn
// with) are optional; eval scores against them.
#ifndef VANTREL_TOOL_CHARACTER_RECORDS_H
#define VANTREL_TOOL_CHARACTER_RECORDS_H

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/toolkit/character_decoder.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/result_format.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct character_record {
  nlohmann::ordered_json id;         // null when absent
  std::optional<std::string> name;   // "char"
  std::vector<std::string> words;    // "words", unmarked; empty when absent
  std::vector<stroke> strokes;
};

// Throws input_error "WHERE: what" for a record that is no drawing: no
// strokes, a stroke without two points, more than kMaxEntryStrokes strokes,
// "words" that are not one direction-word per stroke.
character_record parse_character_record(std::string_view json_text, const std::string& where);
character_record read_character_record(const nlohmann::ordered_json& object);

// Whether `json_text` is an object holding a drawing of several strokes
// ("strokes", or "angles" of arrays) rather than one stroke; false for text
// that is no JSON.
bool is_drawing_text(std::string_view json_text);

// A drawing decoded: each stroke's own reading, and the entries.
struct character_decoding {
  std::vector<stroke_reading> strokes;
  character_result result;
};

// Among entries of exactly the drawing's strokes, or (`prefix`) those that
// start with them. Throws input_error "stroke N: what" for a stroke it cannot read.
character_decoding decode_drawing(const character_decoder& dec, const std::vector<stroke>& strokes, int top,
                                  bool prefix = false);

nlohmann::ordered_json character_result_json(const character_decoder& dec, const character_decoding& decoding);

// The best entry and its posterior, its stroke words, each stroke's own
// word, posterior and labels, then one "rank name probability" line per
// ranked entry.
std::string format_character_text(const character_decoder& dec, const character_decoding& decoding);

// A header, then one row per ranked entry (the best alone when none were
// ranked): rank, name, probability, stroke words.
std::string format_character_tsv(const character_decoder& dec, const character_decoding& decoding);

std::string format_character_result(const character_decoder& dec, const character_decoding& decoding,
                                    output_format format);

// One non-blank line of a JSON Lines text, decoded; `error` ("FILE:LINE:
// what") instead when it could not be.
struct character_line {
  int line = 0;
  character_record record;
  character_decoding decoding;
  std::string error;
};

// Decodes every non-blank line of `text` on `threads` threads and hands the
// outcomes on in line order.
void decode_character_lines(const character_decoder& dec, std::string_view text, const std::string& file, int top,
                            int threads, const std::function<void(character_line&&)>& deliver,
                            const std::function<void(std::size_t, std::size_t)>& progress = {});

// The batch output line of one outcome: {"line", "id", ...result} or {"line", "error"}.
std::string character_batch_line(const character_decoder& dec, const character_line& outcome);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_CHARACTER_RECORDS_H
