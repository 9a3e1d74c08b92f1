/*
 * Checks how one JSON line becomes a stroke_record, how a text is split into numbered lines, and
 * what is said about input that is refused. Some tests compare just the start of a message, while
 * the one on hostile input compares it whole, because there the length, escaping and cutting of
 * quoted input are the point. The place passed as the second argument is expected in front of each
 * message.
 */
#include "vantrel/toolkit/jsonl_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {
namespace {

TEST(ParseStrokeRecord, ReadsPointsAnglesIdAndWord) {
  const stroke_record p =
      parse_stroke_record(R"({"id": "a1", "word": "RU", "points": [[0, 0], [1.5, -2]]})", "s:1");
  EXPECT_EQ(p.id, "a1");
  // The word is stored with its markers although the input has none.
  EXPECT_EQ(p.word, "^RU$");
  ASSERT_EQ(p.shape.points.size(), 2u);
  EXPECT_EQ(p.shape.points[1].x, 1.5);
  EXPECT_EQ(p.shape.points[1].y, -2.0);
  EXPECT_TRUE(p.shape.angles.empty());

  // Keys other than the known ones, such as extra here, are ignored, and the id may be any JSON
  // value.
  const stroke_record a = parse_stroke_record(R"({"angles": [0.5, 1, -3], "id": 7, "extra": {}})", "s:2");
  EXPECT_EQ(a.id, 7);
  EXPECT_TRUE(a.word.empty());
  EXPECT_EQ(a.shape.angles, (std::vector<double>{0.5, 1.0, -3.0}));
  EXPECT_TRUE(a.shape.points.empty());

  EXPECT_TRUE(parse_stroke_record(R"({"angles": [1]})", "s").id.is_null());
}

TEST(ParseStrokeRecord, RefusesMalformedObjectsSayingWhere) {
  struct bad_case {
    const char* line;
    const char* message;
  };
  // Messages are given as beginnings, so the parser's own wording is pinned no further than
  // needed. For 1e999 that is just the place, since nlohmann reports it as a number overflow and
  // not as a parse error.
  const bad_case cases[] = {
      {"", "s:3: parse error"},
      {"{\"angles\": [1]", "s:3: parse error at column"},
      {"[1, 2]", "s:3: expected a JSON object"},
      {"{}", "s:3: expected exactly one of \"points\" and \"angles\""},
      {R"({"angles": [1], "points": [[0,0],[1,1]]})", "s:3: expected exactly one of"},
      {R"({"points": [[0,0]]})", "s:3: a stroke needs at least two points, found 1"},
      {R"({"points": [[0,0],[1]]})", "s:3: point 2 of 2 must be a pair [x, y]"},
      {R"({"points": [[0,0],[1,"2"]]})", "s:3: point 2 of 2 is not a number"},
      {R"({"points": [[0,0],[1,2e10]]})", "s:3: point 2 of 2 lies beyond +-1e9"},
      {R"({"points": {"x": 1}})", "s:3: \"points\" must be an array"},
      {R"({"angles": []})", "s:3: the stroke has no angles"},
      {R"({"angles": [1, null]})", "s:3: angle 2 of 2 is not a number"},
      {R"({"angles": [1e999]})", "s:3:"},
      {R"({"angles": [1], "word": 5})", "s:3: \"word\" must be a string"},
      {R"({"angles": [1], "word": "RX"})", "s:3: \"word\" must be a direction-word"},
      {R"({"angles": [1], "word": ""})", "s:3: \"word\" must be a direction-word"},
      {R"({"angles": [1]} trailing)", "s:3: parse error"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      parse_stroke_record(c.line, "s:3");
      ADD_FAILURE() << "accepted";
    } catch (const input_error& e) {
      // rfind with position 0 can match at the start alone, so this tests for a prefix.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

std::string message_for(std::string_view line) {
  try {
    parse_stroke_record(line, "s:2");
  } catch (const input_error& e) {
    return e.what();
  }
  // Reached when nothing was thrown: the test is marked as failed, and the empty string lets the
  // caller go on.
  ADD_FAILURE() << "accepted";
  return {};
}

// Whatever a line holds, its message is one short line of valid UTF-8 that
// quotes the input escaped and cut between characters.
TEST(ParseStrokeRecord, QuotesHostileInputBoundedEscapedAndInValidUtf8) {
  // Quoted excerpts stop at 40 bytes. After 39 letters a two-byte letter would end at byte 41, so
  // the cut has to fall before it and not inside it.
  const std::string letters39(39, 'R');
  // The text before the letters has 8 characters, so the string breaks off after column 10000008
  // and the error is reported at the next one.
  const std::string huge_string = "{\"id\": \"" + std::string(10'000'000, 'a');
  struct hostile_case {
    const char* name;
    std::string line;
    std::string message;
  };
  // The token that holds "'; expected string literal" imitates the end of a parser message, to
  // show that the end of the token is not taken from its own text. Its excerpt is 1 quote, 26
  // characters of that phrase and 13 letters, again 40. In the deep id the object is level 1, so
  // the 64th bracket of the id is level 65; 7 characters precede the id, which gives column 71.
  const hostile_case cases[] = {
      {"a stray byte", "\xFF",
       R"(s:2: parse error at column 1: syntax error while parsing value - invalid literal; last read: "\xFF")"},
      {"a letter outside strings", "{\xC3\xA9}",
       "s:2: parse error at column 2: syntax error while parsing object key - invalid literal; "
       "last read: \"{\xC3\xA9\"; expected string literal"},
      {"a cut letter in a string", "{\"id\": \"\xC3\", \"angles\": [1]}",
       R"(s:2: parse error at column 10: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: "\"\xC3\"")"},
      {"a word of 39 letters then a two-byte one",
       "{\"word\": \"" + letters39 + "\xC3\xA9\", \"angles\": [1]}",
       "s:2: \"word\" must be a direction-word over R9U7L1D3*, got \"" + letters39 + "...\""},
      {"a word marked twice", R"({"word": "^^R$$", "angles": [1]})",
       R"(s:2: "word" must be a direction-word over R9U7L1D3*, got "^^R$$")"},
      {"a word holding a NUL", R"({"word": "R\u0000U", "angles": [1]})",
       R"(s:2: "word" must be a direction-word over R9U7L1D3*, got "R\x00U")"},
      {"an unterminated 10 MB string", huge_string,
       "s:2: parse error at column 10000009: syntax error while parsing value - invalid string: "
       "missing closing quote; last read: \"\\\"" + std::string(39, 'a') + "...\""},
      {"a number too large, of 3000 digits", "{\"angles\": [1" + std::string(3000, '0') + "]}",
       "s:2: number overflow parsing \"1" + std::string(39, '0') + "...\""},
      {"a token holding the end of a message", "{\"id\": \"'; expected string literal" + std::string(3000, 'a'),
       "s:2: parse error at column 3035: syntax error while parsing value - invalid string: "
       "missing closing quote; last read: \"\\\"'; expected string literal" + std::string(13, 'a') + "...\""},
      {"nesting 100000 deep", std::string(100'000, '['),
       "s:2: arrays and objects nest deeper than 64 levels (at column 65)"},
      {"a deep id", "{\"id\": " + std::string(65, '[') + std::string(65, ']') + ", \"angles\": [1]}",
       "s:2: arrays and objects nest deeper than 64 levels (at column 71)"},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = message_for(c.line);
    EXPECT_EQ(message, c.message);
    // dump throws on a string that is not valid UTF-8, so this shows that the message can itself
    // be written as JSON.
    EXPECT_NO_THROW((void)nlohmann::json(message).dump());
  }
}

TEST(ParseStrokeRecord, TakesTheDepthAStrokeNeedsAndSkipsAByteOrderMark) {
  EXPECT_EQ(parse_stroke_record("\xEF\xBB\xBF{\"angles\": [1]}", "s").shape.angles.size(), 1u);
  // 63 arrays inside the object make 64 levels, exactly the limit, so this id is still accepted.
  const std::string deep_id = std::string(63, '[') + std::string(63, ']');
  EXPECT_EQ(parse_stroke_record("{\"id\": " + deep_id + ", \"angles\": [1]}", "s").id.dump(),
            deep_id);
}

TEST(MarkedWord, AddsMarkersOnce) {
  EXPECT_EQ(marked_word("RU"), "^RU$");
  EXPECT_EQ(marked_word("^RU$"), "^RU$");
  EXPECT_EQ(marked_word("9*3"), "^9*3$");
  // Without its markers the word is empty, which is refused.
  EXPECT_THROW(marked_word("^$"), input_error);
  // Markers are removed just as a pair; a lone ^ stays in the word and is not a direction
  // character.
  EXPECT_THROW(marked_word("^RU"), input_error);
}

TEST(SplitJsonl, KeepsPhysicalLineNumbersAndSkipsBlankLines) {
  const std::vector<numbered_line> lines = split_jsonl("{a}\n\n  \t\n{b}\r\n{c}");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[0].text, "{a}");
  EXPECT_EQ(lines[1].number, 4);
  EXPECT_EQ(lines[2].number, 5);
  EXPECT_EQ(lines[2].text, "{c}");
  EXPECT_TRUE(split_jsonl("\n\n").empty());
}

TEST(SplitJsonl, SkipsAByteOrderMarkAtTheStartOnly) {
  const std::vector<numbered_line> lines = split_jsonl("\xEF\xBB\xBF{a}\n\xEF\xBB\xBF{b}");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "{a}");
  // The mark is removed once from the whole text before splitting, so one at the start of a later
  // line stays part of that line.
  EXPECT_EQ(lines[1].text, "\xEF\xBB\xBF{b}");
  // With the mark gone, a blank line is all that is left.
  EXPECT_TRUE(split_jsonl("\xEF\xBB\xBF\n").empty());
}

}  // namespace
}  // namespace vantrel::tool
