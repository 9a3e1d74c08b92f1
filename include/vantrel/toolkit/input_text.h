// Input text as messages may quote it, and the limits every reader of the
// tool's JSON and stroke files keeps.
//   quoted_input("^^R$$")        => "^^R$$"           (quotes included)
//   quoted_input("R<NUL>U")      => "R\x00U"
//   quoted_input(10 MB of 'a')   => "aaaa...aaaa"... (10485760 bytes)
//   safe_utf8("caf<0xC3>")       => caf\xC3
//   printable_name("a<LF>b<0xFF>.jsonl") => a\x0Ab\xFF.jsonl
#ifndef VANTREL_TOOL_INPUT_TEXT_H
#define VANTREL_TOOL_INPUT_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::tool {

// How many characters of the input a message quotes at most.
inline constexpr std::size_t kQuotedCharacters = 40;

// How deeply arrays and objects may nest in a JSON stroke or model file;
// a stroke needs three levels, a model file two.
inline constexpr int kMaxJsonDepth = 64;

// `text` in double quotes, cut after `max_characters` characters (never
// inside a UTF-8 sequence) with the full size said after it. Quotes,
// backslashes, control characters and bytes that are not UTF-8 are escaped,
// so the result is valid UTF-8 on one line.
std::string quoted_input(std::string_view text, std::size_t max_characters = kQuotedCharacters);

// `text` with every byte that is not part of a valid UTF-8 sequence written
// as \xNN; valid text is returned as it is.
std::string safe_utf8(std::string_view text);

// A file name as messages show it: valid UTF-8 as it is, control
// characters and bytes that are not UTF-8 as \xNN, so that it stays on
// one line and can be written as JSON.
std::string printable_name(std::string_view name);

// `text` without a leading UTF-8 byte-order mark.
std::string_view without_byte_order_mark(std::string_view text);

// The byte offset at which arrays and objects in `text` first nest deeper
// than `max_depth`, counting brackets outside strings; npos when they never do.
// A JSON parser reads a valid prefix the same way, so checking this first
// bounds the depth of every value it can build.
std::size_t too_deep_at(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_INPUT_TEXT_H
