// The text every reader of the tool's JSON and stroke files starts from: the
// whole file or standard input, its name in messages, and the limits kept
// on it before it is parsed.
#ifndef VANTREL_TOOL_INPUT_TEXT_H
#define VANTREL_TOOL_INPUT_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace vantrel::tool {

// The whole content of `path`, or of standard input for "-".
// Throws vantrel::input_error when it cannot be read.
std::string read_input(const std::string& path);

// The name of `path` in messages: "stdin" for "-", and control characters
// and bytes that are not UTF-8 escaped (a batch writes messages as JSON).
std::string display_name(const std::string& path);

// How deeply arrays and objects may nest in a JSON stroke or model file;
// a stroke needs three levels, a model file two.
inline constexpr int kMaxJsonDepth = 64;

// `text` without a leading UTF-8 byte-order mark.
std::string_view without_byte_order_mark(std::string_view text);

// The byte offset at which arrays and objects in `text` first nest deeper
// than `max_depth`, counting brackets outside strings; npos when they never do.
// A JSON parser reads a valid prefix the same way, so checking this first
// bounds the depth of every value it can build.
std::size_t too_deep_at(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_INPUT_TEXT_H
