// Limits every reader of the tool's JSON and stroke files keeps on the text
// before it parses it.
#ifndef VANTREL_TOOL_INPUT_TEXT_H
#define VANTREL_TOOL_INPUT_TEXT_H

#include <cstddef>
#include <string_view>

#pragma GCC visibility push(default)

namespace vantrel::tool {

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
