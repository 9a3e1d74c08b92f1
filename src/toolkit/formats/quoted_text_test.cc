/*
 * Fixes byte for byte how arbitrary input is made fit to show, in three forms: quoted and
 * shortened, repaired to valid UTF-8, and as a one-line name. The cases centre on malformed
 * sequences and on the cut at the length limit, and a JSON library serves as an independent judge
 * of the UTF-8.
 */
#include "vantrel/toolkit/quoted_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vantrel::tool {
namespace {

using namespace std::string_literals;

TEST(QuotedText, QuotesTheInputAsItStandsEscapingWhatCannotBeShown) {
  // The s suffix keeps the bytes after the embedded zero, where a plain literal would end at the
  // R.
  const std::pair<std::string, std::string> cases[] = {
      {"^^R$$", "\"^^R$$\""},
      {"R\0U"s, "\"R\\x00U\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\x09here\\x0A\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // UTF-8 as it is
      {"\xff\xfe", "\"\\xFF\\xFE\""},                // not UTF-8
      {"\xc3", "\"\\xC3\""},                         // a sequence cut short
      {"\xe0\x80\x80", "\"\\xE0\\x80\\x80\""},       // an overlong form
      {"\xed\xa0\x80", "\"\\xED\\xA0\\x80\""},       // a surrogate
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // beyond the BMP
      {"", "\"\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quoted_text(text), quoted) << text;
}

TEST(QuotedText, CutsALongInputBetweenCharacters) {
  // The limit counts input bytes, 40 by default, without the quotes and the dots.
  EXPECT_EQ(quoted_text(std::string(50, 'R')), "\"" + std::string(40, 'R') + "...\"");
  // 39 letters and an e-acute of two bytes: the cut falls before it, not inside.
  EXPECT_EQ(quoted_text(std::string(39, 'R') + "\xc3\xa9"), "\"" + std::string(39, 'R') + "...\"");
  // 38 letters and two bytes make exactly 40, which still fits, so no dots follow.
  EXPECT_EQ(quoted_text(std::string(38, 'R') + "\xc3\xa9"), "\"" + std::string(38, 'R') + "\xc3\xa9\"");
  EXPECT_EQ(quoted_text("abcdef", 3), "\"abc...\"");
}

TEST(QuotedText, AlwaysMakesValidJson) {
  // dump() throws on invalid UTF-8, so getting through shows the text is valid. The 41 bytes of
  // the last input also go past the default limit, which tests the cut on malformed input.
  for (const std::string& text : {"\xFF"s, "\xC3"s, "a\0b"s, std::string(41, '\xE9')}) {
    EXPECT_NO_THROW((void)nlohmann::json(quoted_text(text)).dump()) << quoted_text(text);
    EXPECT_NO_THROW((void)nlohmann::json(safe_utf8(text)).dump()) << safe_utf8(text);
  }
}

TEST(SafeUtf8, EscapesOnlyTheBytesOutsideValidSequences) {
  EXPECT_EQ(safe_utf8("caf\xC3\xA9 \"ok\"\n"), "caf\xC3\xA9 \"ok\"\n");
  // \xE2\x82 is the start of a three-byte character, and its two bytes are escaped one by one.
  EXPECT_EQ(safe_utf8("x\xFFy\xE2\x82"), "x\\xFFy\\xE2\\x82");
}

TEST(PrintableName, KeepsANameOnOneLineInValidUtf8) {
  EXPECT_EQ(printable_name("strokes \xC3\xA9t\xC3\xA9.jsonl"), "strokes \xC3\xA9t\xC3\xA9.jsonl");
  EXPECT_EQ(printable_name("a\nb\xFF.jsonl"), "a\\x0Ab\\xFF.jsonl");
  // Unlike quoted_text, this leaves quotes and backslashes alone.
  EXPECT_EQ(printable_name("dir\\\"x\".txt"), "dir\\\"x\".txt");
}

}  // namespace
}  // namespace vantrel::tool
