/*
 * Pins down which spellings of a point list are accepted, how refusals are worded and which texts
 * are recognised as point lists. The tests are tables of small inputs run in a loop, with
 * SCOPED_TRACE naming the row that failed. Messages are compared from their start, so the file
 * name and line number are fixed while the tail may vary.
 */
#include "vantrel/toolkit/points_reader.h"

#include <gtest/gtest.h>

#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {
namespace {

TEST(ParsePoints, AcceptsBlankAndCommaSeparatedPairs) {
  struct good_case {
    const char* name;
    const char* text;
  };
  // The rows all spell the same two points, (1, 2) and (3.5, -4), so one set of expectations
  // serves the whole table. These values are exact in binary, which allows plain equality.
  const good_case cases[] = {
      {"blanks", "1 2\n3.5 -4\n"},
      {"commas", "1,2\n3.5,-4"},
      {"comma with blanks and tabs", "  1 ,\t2\n3.5 , -4  \n"},
      {"CRLF line ends", "1 2\r\n3.5 -4\r\n"},
      {"comments and blank lines", "# pen\n\n1 2\n   \n# more\n3.5 -4\n\n"},
      {"signs and exponents", "+1 2e0\n0.35e1 -4.0\n"},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<point> p = parse_points(c.text, "pen.txt");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].x, 1.0);
    EXPECT_EQ(p[0].y, 2.0);
    EXPECT_EQ(p[1].x, 3.5);
    EXPECT_EQ(p[1].y, -4.0);
  }
}

// Every refusal names the file and, where there is one, the line.
TEST(ParsePoints, RefusesBadLinesNamingFileAndLine) {
  struct bad_case {
    const char* text;
    const char* message;
  };
  // Blank and comment lines count: in the third row the bad line is the fourth of the file. In
  // "0x10 4" the number ends after the 0, and "x10" is then no second number. The last three rows
  // parse line by line but fail as a stroke, so their message has no line number.
  const bad_case cases[] = {
      {"1 2\n3\n", "pen.txt:2: expected a point"},
      {"1 2\n3 4 5\n", "pen.txt:2: expected a point"},
      {"1 2\n\n# c\nx y\n", "pen.txt:4: expected a point"},
      {"1,,2\n3 4\n", "pen.txt:1: expected a point"},
      {"1 2,\n3 4\n", "pen.txt:1: expected a point"},
      {"12\n3 4\n", "pen.txt:1: expected a point"},
      {"1 2\n0x10 4\n", "pen.txt:2: expected a point"},
      {"1 nan\n3 4\n", "pen.txt:1: the point is not finite"},
      {"1 2\ninf 4\n", "pen.txt:2: the point is not finite"},
      {"1 2\n2e9 4\n", "pen.txt:2: the point lies beyond +-1e9"},
      {"1 2\n", "pen.txt: a stroke needs at least two points, found 1"},
      {"", "pen.txt: a stroke needs at least two points, found 0"},
      {"# only a comment\n", "pen.txt: a stroke needs at least two points, found 0"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_points(c.text, "pen.txt");
      // Records the failure without throwing, so the catch below does not see it.
      ADD_FAILURE() << "accepted";
    } catch (const input_error& e) {
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(LooksLikePoints, JudgesByTheFirstDataLine) {
  EXPECT_TRUE(looks_like_points("# pen\n0 0\n1 1\n"));
  EXPECT_TRUE(looks_like_points("0,0\n"));
  // The first data line holds one number, and in the next case four; neither is a pair.
  EXPECT_FALSE(looks_like_points("3\n0.1\n0.2\n0.3\n"));  // an observation file
  EXPECT_FALSE(looks_like_points("3 0.1 0.2 0.3\n"));
  EXPECT_FALSE(looks_like_points(""));
}

}  // namespace
}  // namespace vantrel::tool
