// Reads one stroke from a file or standard input, as angles, points or JSON.
#ifndef VANTREL_TOOL_STROKE_INPUT_H
#define VANTREL_TOOL_STROKE_INPUT_H

#include <string>
#include <string_view>

#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

enum class input_format { automatic, angles, points, json };

// The whole content of `path`, or of standard input for "-".
// Throws vantrel::input_error when it cannot be read.
std::string read_input(const std::string& path);

// The name of `path` in messages: "stdin" for "-", and control characters
// and bytes that are not UTF-8 escaped (a batch writes messages as JSON).
std::string display_name(const std::string& path);

// Automatic: JSON when the first non-blank character is '{'; angles when the
// text is an observation file with nothing after its values; otherwise points
// when the first data line is a pair of numbers, angles when it is not.
// Angles follow the observation file format: a count, then that many angles.
// A leading UTF-8 byte-order mark is skipped.
stroke_record parse_stroke(std::string_view text, input_format format, const std::string& where);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_STROKE_INPUT_H
