/*
 * Sets the rules for one JSONL stroke record, for the markers around a word and for splitting a
 * text into lines. A record needs exactly one of points and angles, while id and word are
 * optional. Refusals must start with the source name the caller passed, so that a bad line can be
 * found.
 */
#include "vantrel/toolkit/jsonl_reader.h"

#include <gtest/gtest.h>

#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {
namespace {

TEST(ParseStrokeRecord, ReadsPointsAnglesIdAndWord) {
  const stroke_record p =
      parse_stroke_record(R"({"id": "a1", "word": "RU", "points": [[0, 0], [1.5, -2]]})", "s:1");
  EXPECT_EQ(p.id, "a1");
  // The word is stored with its markers although the input had none.
  EXPECT_EQ(p.word, "^RU$");
  ASSERT_EQ(p.shape.points.size(), 2u);
  EXPECT_EQ(p.shape.points[1].x, 1.5);
  EXPECT_EQ(p.shape.points[1].y, -2.0);
  EXPECT_TRUE(p.shape.angles.empty());

  // An unknown key is ignored, and integers are accepted as angles.
  const stroke_record a = parse_stroke_record(R"({"angles": [0.5, 1, -3], "id": 7, "extra": {}})", "s:2");
  // The id keeps its JSON type: a string above, a number here, and null when it is missing.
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
  // Points and angles are numbered from 0 in the messages, so "point 1" is the second one. The
  // 1e999 case checks only the source name and leaves the wording open.
  const bad_case cases[] = {
      {"", "s:3: parse error"},
      {"{\"angles\": [1]", "s:3: parse error at column"},
      {"[1, 2]", "s:3: expected a JSON object"},
      {"{}", "s:3: expected exactly one of \"points\" and \"angles\""},
      {R"({"angles": [1], "points": [[0,0],[1,1]]})", "s:3: expected exactly one of"},
      {R"({"points": [[0,0]]})", "s:3: a stroke needs at least two points"},
      {R"({"points": [[0,0],[1]]})", "s:3: point 1 must be a pair [x, y]"},
      {R"({"points": [[0,0],[1,"2"]]})", "s:3: point 1 must be a finite number"},
      {R"({"points": [[0,0],[1,2e10]]})", "s:3: point 1 lies beyond +-1e9"},
      {R"({"points": {"x": 1}})", "s:3: \"points\" must be an array"},
      {R"({"angles": []})", "s:3: \"angles\" is empty"},
      {R"({"angles": [1, null]})", "s:3: angle 1 must be a finite number"},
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
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(MarkedWord, AddsMarkersOnce) {
  EXPECT_EQ(marked_word("RU"), "^RU$");
  EXPECT_EQ(marked_word("^RU$"), "^RU$");
  EXPECT_EQ(marked_word("9*3"), "^9*3$");
  // Markers with no direction between them are refused, and so is a word with just one marker; the
  // other is not added.
  EXPECT_THROW(marked_word("^$"), input_error);
  EXPECT_THROW(marked_word("^RU"), input_error);
}

TEST(SplitJsonl, KeepsPhysicalLineNumbersAndSkipsBlankLines) {
  // Blank lines are dropped but still counted: {b} is the second entry yet keeps number 4. A line
  // of only spaces and tabs is blank too.
  const std::vector<numbered_line> lines = split_jsonl("{a}\n\n  \t\n{b}\r\n{c}");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[0].text, "{a}");
  EXPECT_EQ(lines[1].number, 4);
  EXPECT_EQ(lines[2].number, 5);
  EXPECT_EQ(lines[2].text, "{c}");
  EXPECT_TRUE(split_jsonl("\n\n").empty());
}

}  // namespace
}  // namespace vantrel::tool
