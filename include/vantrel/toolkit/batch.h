// Batch decoding: a JSON Lines text of strokes in, one JSON line out per
// stroke line, in input order; what `vantrel-tool batch` prints and what a
// service answers.
//
//   {"id": "a", "angles": [0.1, 0.0, -0.1, 1.5, 1.6, 1.7]}
//     => {"line": 1, "id": "a", "word": "^RU$", "probability": 0.944..., "labels": "^RRUU$"}
//   not json
//     => {"line": 2, "error": "stdin:2: parse error ..."}
#ifndef VANTREL_TOOL_BATCH_H
#define VANTREL_TOOL_BATCH_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/toolkit/stroke_lines.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct batch_settings {
  shape_options shape;
  int top = 0;                   // also rank this many words
  std::optional<double> reject;  // adds "rejected" to every decoded line
  int threads = 1;
  int first_line = 1;  // the number of the text's first line, when it is a part of a file
  // Once asked, the run stops and throws decode_cancelled. Not owned; null: never.
  const cancellation* cancel = nullptr;
};

struct batch_line {
  std::string json;   // the output line, without its newline
  std::string error;  // empty when the line was decoded
};

// The output line for one outcome: its error, or its id and result (with
// "fits": false when no word fits the stroke). Bytes that are not UTF-8
// are written as U+FFFD, so that every line is valid JSON.
std::string batch_output_line(const line_outcome& outcome, std::optional<double> reject);

// Hands one output line per non-blank line of `text` to `on_line`, in line
// order; returns the number of lines that failed.
std::size_t run_batch(const decoder& dec, std::string_view text, const std::string& file,
                      const batch_settings& settings,
                      const std::function<void(const batch_line&)>& on_line,
                      const std::function<void(std::size_t, std::size_t)>& progress = {});

// The same, collected.
std::vector<batch_line> batch_lines(const decoder& dec, std::string_view text,
                                    const std::string& file, const batch_settings& settings);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_BATCH_H
