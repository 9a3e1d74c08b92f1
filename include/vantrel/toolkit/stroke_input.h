// Reads one stroke from a file or standard input, as angles, points or JSON.
#ifndef VANTREL_TOOL_STROKE_INPUT_H
#define VANTREL_TOOL_STROKE_INPUT_H

#include <string>
#include <string_view>

#include "vantrel/toolkit/input_text.h"  // read_input, display_name
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

enum class input_format { automatic, angles, points, json };

// Automatic: JSON when the first non-blank character is '{'; angles when the
// text is an observation file with nothing after its values; otherwise points
// when the first data line is a pair of numbers, angles when it is not.
// Angles follow the observation file format: a count, then that many angles.
// A leading UTF-8 byte-order mark is skipped.
stroke_record parse_stroke(std::string_view text, input_format format, const std::string& where);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_STROKE_INPUT_H
