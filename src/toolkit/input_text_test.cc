/*
 * Fixes how input bytes appear in messages and how deep nesting is located. The quoting tests
 * cover escapes, invalid UTF-8 and the cut after a number of characters; the others set safe_utf8
 * and printable_name apart by what they leave alone. Since the escaped text also ends up in JSON,
 * one test dumps it through nlohmann::json.
 */
#include "vantrel/toolkit/input_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vantrel::tool {
namespace {

using namespace std::string_literals;

TEST(Quoted, EscapesWhatCannotStandInAMessageAndKeepsTheRestAsItStands) {
  struct quote_case {
    std::string text;
    std::string quoted;
  };
  // The s suffix keeps the NUL in "R\0U"; a plain literal would end there and test only "R".
  const quote_case cases[] = {
      {"^^R$$", R"("^^R$$")"},
      {"R\0U"s, R"("R\x00U")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnewline\r\x7f", R"("tab\there\nnewline\r\x7F")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                   // valid UTF-8 stays
      {"\xFF\xC3", R"("\xFF\xC3")"},                        // a stray byte, a cut sequence
      {"\xC0\xAF\xED\xA0\x80", R"("\xC0\xAF\xED\xA0\x80")"},  // overlong, surrogate
      {"\xF4\x90\x80\x80", R"("\xF4\x90\x80\x80")"},        // beyond U+10FFFF
      {"", R"("")"},
  };
  for (const quote_case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quoted_input(c.text), c.quoted);
  }
}

TEST(Quoted, CutsLongTextBetweenCharactersAndSaysHowLongItWas) {
  // 39 letters, then a two-byte letter: the 40th character is whole.
  const std::string word = std::string(39, 'R') + "\xC3\xA9" + "UUU";
  // The default limit is 40 characters. The size counts bytes: 39 + 2 + 3 = 44.
  EXPECT_EQ(quoted_input(word), "\"" + std::string(39, 'R') + "\xC3\xA9\"... (44 bytes)");
  EXPECT_EQ(quoted_input(std::string(10'000'000, 'a'), 4), "\"aaaa\"... (10000000 bytes)");
  EXPECT_EQ(quoted_input("\xE2\x82\xAC\xE2\x82\xAC", 1), "\"\xE2\x82\xAC\"... (6 bytes)");
}

TEST(Quoted, AlwaysMakesValidJson) {
  // dump() throws on invalid UTF-8, so a raw byte left in the text would fail here. The 41 stray
  // bytes are one over the default limit and so exercise the cut as well.
  for (const std::string& text : {"\xFF"s, "\xC3"s, "a\0b"s, std::string(41, '\xE9')}) {
    EXPECT_NO_THROW((void)nlohmann::json(quoted_input(text)).dump()) << quoted_input(text);
    EXPECT_NO_THROW((void)nlohmann::json(safe_utf8(text)).dump()) << safe_utf8(text);
  }
}

TEST(SafeUtf8, EscapesOnlyTheBytesOutsideValidSequences) {
  EXPECT_EQ(safe_utf8("caf\xC3\xA9 \"ok\"\n"), "caf\xC3\xA9 \"ok\"\n");
  // The cut sequence at the end is escaped byte by byte, not dropped.
  EXPECT_EQ(safe_utf8("x\xFFy\xE2\x82"), "x\\xFFy\\xE2\\x82");
}

TEST(PrintableName, KeepsANameOnOneLineInValidUtf8) {
  EXPECT_EQ(printable_name("strokes \xC3\xA9t\xC3\xA9.jsonl"), "strokes \xC3\xA9t\xC3\xA9.jsonl");
  // A newline becomes \x0A here, unlike the \n that quoted_input writes.
  EXPECT_EQ(printable_name("a\nb\xFF.jsonl"), "a\\x0Ab\\xFF.jsonl");
  EXPECT_EQ(printable_name("dir\\\"x\".txt"), "dir\\\"x\".txt");
}

TEST(WithoutByteOrderMark, SkipsOneLeadingMark) {
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(without_byte_order_mark("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
  // Two of the mark's three bytes are not a mark and stay.
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB"), "\xEF\xBB");
}

TEST(TooDeepAt, CountsBracketsOutsideStrings) {
  struct depth_case {
    std::string text;
    int max_depth;
    std::size_t at;
  };
  const std::size_t never = std::string_view::npos;
  // In the second case the brace is level 1, the bracket at index 11 level 2, and the one at index
  // 12 level 3, which exceeds the limit of 2. Closing brackets lower the level again, so
  // "[[]][[]]" stays within 2.
  const depth_case cases[] = {
      {R"({"points": [[0, 0], [1, 1]]})", 3, never},
      {R"({"points": [[0, 0], [1, 1]]})", 2, 12},
      {R"({"id": "[[[[[[", "a": [1]})", 2, never},
      {R"({"id": "\"[[[[", "a": [1]})", 2, never},  // an escaped quote does not end the string
      {"[[]][[]]", 2, never},
      {std::string(100'000, '['), kMaxJsonDepth, static_cast<std::size_t>(kMaxJsonDepth)},
  };
  for (const depth_case& c : cases) {
    // Shortens the trace, as one case is 100,000 characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(too_deep_at(c.text, c.max_depth), c.at);
  }
}

}  // namespace
}  // namespace vantrel::tool
