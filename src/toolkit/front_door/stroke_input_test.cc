/*
 * Checks how stroke text is recognised and parsed, and which exception type a failed read gives.
 * With the automatic format, parse_stroke tries a leading brace first, then an exact observation
 * file, then points; a format given by the caller skips that choice. The result holds either
 * angles or points, and the tests look at which of the two was filled. Error cases also check that
 * the message names the source passed in.
 */
#include "vantrel/toolkit/stroke_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "temp_file.h"
#include "vantrel/input_error.h"
#include "vantrel/input_files.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/vantrel.h"

namespace vantrel::tool {
namespace {

// A file that cannot be used is a file_error, bad content a plain
// input_error: front-ends tell the two apart (OSError and ValueError in Python).
TEST(ReadInput, FilesThatCannotBeUsedAreFileErrorsAndBadContentIsNot) {
  // The first line announces two entries but only one follows, so the file opens and its content
  // is what fails.
  const vantrel::testing::temp_file bad_dictionary("2\nRU 1\n");
  const vantrel::testing::temp_file bad_model("{}");
  struct refusal {
    const char* what;
    std::function<void()> read;
    bool file_error;
  };
  // The last two lambdas hold the temp files by reference, so both files must outlive the loop
  // below.
  const std::vector<refusal> cases = {
      {"missing input", [] { read_input("/nonexistent/strokes.jsonl"); }, true},
      {"folder as input", [] { read_input("/tmp"); }, true},
      {"missing dictionary", [] { read_dictionary("/nonexistent/dict.txt"); }, true},
      {"folder as dictionary", [] { read_dictionary("/tmp"); }, true},
      {"missing model", [] { read_model("/nonexistent/model.json"); }, true},
      {"unwritable model", [] { check_model_writable("/nonexistent/model.json"); }, true},
      {"short dictionary", [&] { read_dictionary(bad_dictionary.path().c_str()); }, false},
      {"bad model", [&] { read_model(bad_model.path()); }, false},
  };
  for (const refusal& c : cases) {
    // The file_error handler has to come first: a file_error is also an input_error, and the
    // broader handler would swallow it. Another exception type escapes both and fails the test.
    try {
      c.read();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const file_error&) {
      EXPECT_TRUE(c.file_error) << c.what;
    } catch (const input_error&) {
      EXPECT_FALSE(c.file_error) << c.what;
    }
  }
}

TEST(ParseStroke, RecognisesTheFormatOfItsText) {
  // The count comes first and the values may be spread over lines in any grouping: here one, then
  // two.
  const stroke_record angles = parse_stroke("3\n0.1\n0.0 -0.1\n", input_format::automatic, "s");
  EXPECT_EQ(angles.shape.angles, (std::vector<double>{0.1, 0.0, -0.1}));
  EXPECT_TRUE(angles.shape.points.empty());

  // A count of 0 is not a valid observation file, so this text falls through to points. Blank and
  // comma both separate coordinates.
  const stroke_record points = parse_stroke("0 0\n1,1\n", input_format::automatic, "s");
  EXPECT_EQ(points.shape.points.size(), 2u);

  // Leading white space is skipped before the brace is looked for, and the object may span lines.
  const stroke_record json =
      parse_stroke("\n  {\"id\": 3,\n \"angles\": [1, 2]}\n", input_format::automatic, "s");
  EXPECT_EQ(json.id, 3);
  EXPECT_EQ(json.shape.angles.size(), 2u);
}

// An observation file with nothing after its values is angles, even when its
// lines also read as points; otherwise the first data line decides.
TEST(ParseStroke, RecognisesAnExactAngleFileBeforePoints) {
  struct form_case {
    const char* text;
    std::vector<double> angles;  // empty: read as points
  };
  // In the first case 3 is the count and 0.1, 0.2, 0.3 are the values, although the two lines
  // would also pass as two points. In "1 0.5\n2 0.5\n" the count 1 takes 0.5 and leaves "2 0.5"
  // over, so it is read as points.
  const form_case cases[] = {
      {"3 0.1\n0.2 0.3\n", {0.1, 0.2, 0.3}},
      {"1 0.5\n", {0.5}},
      {"2 0.1\n0.2", {0.1, 0.2}},
      {"\xEF\xBB\xBF" "2\n0.1 0.2\n", {0.1, 0.2}},
      {"1 0.5\n2 0.5\n", {}},  // a value left over: not an observation file
      {"0 0\n1 1\n", {}},
      {"\xEF\xBB\xBF" "0 0\n1 1\n", {}},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.text);
    const stroke_record r = parse_stroke(c.text, input_format::automatic, "s");
    EXPECT_EQ(r.shape.angles, c.angles);
    // Exactly one of the two lists may be filled: points are empty just when angles were expected.
    EXPECT_EQ(r.shape.points.empty(), !c.angles.empty());
  }
}

TEST(ParseStroke, SkipsAByteOrderMarkInEveryFormAndRefusesDeepJson) {
  const std::string mark = "\xEF\xBB\xBF";
  // The mark is removed before the format is guessed; otherwise the first character would not be
  // the brace.
  EXPECT_EQ(parse_stroke(mark + "{\"angles\": [1]}", input_format::automatic, "s").shape.angles.size(), 1u);
  EXPECT_EQ(parse_stroke(mark + "1\n0.5\n", input_format::angles, "s").shape.angles.size(), 1u);
  EXPECT_EQ(parse_stroke(mark + "0 0\n1 1\n", input_format::points, "s").shape.points.size(), 2u);
  try {
    parse_stroke("{\"points\": " + std::string(100'000, '['), input_format::automatic, "in.json");
    ADD_FAILURE();
  } catch (const input_error& e) {
    // The opening brace is level 1 and 63 brackets reach level 64. The prefix before the brackets
    // is 11 characters, so the 64th bracket, the first one too deep, stands at column 11 + 64 =
    // 75.
    EXPECT_STREQ(e.what(), "in.json: arrays and objects nest deeper than 64 levels (at column 75)");
  }
}

TEST(ParseStroke, AGivenFormatOverridesRecognition) {
  // "1 0.5" looks like a point, but is also an observation file of one angle.
  EXPECT_EQ(parse_stroke("1 0.5\n", input_format::angles, "s").shape.angles,
            std::vector<double>{0.5});
  // Read as points, the same text gives a single point, which is refused.
  EXPECT_THROW(parse_stroke("1 0.5\n", input_format::points, "s"), input_error);
  EXPECT_THROW(parse_stroke("0 0\n1 1\n", input_format::json, "s"), input_error);
}

TEST(ParseStroke, AnglesFollowTheObservationFileRules) {
  // Empty text is refused before a stream is opened on it, since an empty buffer cannot be opened
  // that way.
  EXPECT_THROW(parse_stroke("", input_format::angles, "s"), input_error);
  // The count promises three values and only two follow.
  EXPECT_THROW(parse_stroke("3\n0.1\n0.2\n", input_format::angles, "s"), input_error);
  EXPECT_THROW(parse_stroke("0\n", input_format::angles, "s"), input_error);
  // "%i" reads 010 as octal: eight values.
  EXPECT_EQ(parse_stroke("010\n1 2 3 4 5 6 7 8\n", input_format::angles, "s").shape.angles.size(), 8u);
  try {
    parse_stroke("2\n0.1\nabc\n", input_format::angles, "in.txt");
    ADD_FAILURE();
  } catch (const input_error& e) {
    // Only the source name is checked, so the rest of the message may be reworded.
    EXPECT_NE(std::string(e.what()).find("in.txt"), std::string::npos) << e.what();
  }
}

TEST(ReadInput, NamesAFileThatCannotBeOpened) {
  try {
    read_input("/nonexistent/stroke.txt");
    ADD_FAILURE();
  } catch (const input_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/stroke.txt"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel::tool
