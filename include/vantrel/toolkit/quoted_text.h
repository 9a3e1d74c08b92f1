// Input quoted in a message as it stands, so that what the user sees is
// what they gave: "^^R$$" stays "^^R$$", a NUL shows as \x00.
#ifndef VANTREL_TOOL_QUOTED_TEXT_H
#define VANTREL_TOOL_QUOTED_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace vantrel::tool {

// `text` in double quotes: '"' and '\' escaped with '\', control bytes and
// bytes that are not UTF-8 as \xNN; UTF-8 characters as they are. Longer
// than `limit` bytes, it is cut between two characters and ends in "...".
//   quoted_text("a\"b")  => "\"a\\\"b\""
//   quoted_text("R\0U")  => "\"R\\x00U\""
std::string quoted_text(std::string_view text, std::size_t limit = 40);

// `text` with every byte that is not part of a valid UTF-8 sequence written
// as \xNN; valid text is returned as it is. For messages that hold input,
// so that they can be written as JSON.
//   safe_utf8("caf\xC3")  => "caf\\xC3"
std::string safe_utf8(std::string_view text);

// A file name as messages show it, unquoted: valid UTF-8 as it is, control
// bytes and bytes that are not UTF-8 as \xNN, so that it stays on one line.
//   printable_name("a\nb.jsonl")  => "a\\x0Ab.jsonl"
std::string printable_name(std::string_view name);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_QUOTED_TEXT_H
