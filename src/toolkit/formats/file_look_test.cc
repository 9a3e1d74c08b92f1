/*
 * Pairs short sample texts with the look that look_of should give, and then checks the sentence
 * that with_look adds to an error. The message "bad" stands for any error, so a result of just
 * "bad" means that nothing was added.
 */
#include "vantrel/toolkit/file_look.h"

#include <gtest/gtest.h>

namespace vantrel::tool {
namespace {

TEST(FileLook, TellsTheFilesOfTheToolApart) {
  // The second dictionary has the word 1, which is also a number, but its first word R already
  // decides. "3\nhello 1" stays unknown because hello is neither a direction word nor a number.
  const std::pair<std::string, file_look> cases[] = {
      {"3\nRU 2\nUL 1\nD 1\n", file_look::dictionary},
      {"2\nR 1\n1 1\n", file_look::dictionary},
      {"2 R 1 U 1", file_look::dictionary},
      {"6\n0.1 0.0 -0.1\n1.5 1.6 1.7\n", file_look::angles},
      {"# right, then up\n0 0\n8 0.5\n", file_look::points},
      {"\xEF\xBB\xBF" "0,0\n1,2\n", file_look::points},
      {"x,y\n0,0\n10,0\n", file_look::points_with_header},
      {"x y\n\n0 0\n", file_look::points_with_header},
      {"{\"angles\": [0.1, 0.2]}\n", file_look::json_line},
      {"{\"points\": [[0, 0], [1, 1]]}\n\n{\"angles\": [0.1]}\n", file_look::json_lines},
      {"", file_look::unknown},
      {"hello world\n", file_look::unknown},
      {"3\nhello 1\n", file_look::unknown},
  };
  for (const auto& [text, look] : cases) EXPECT_EQ(look_of(text), look) << text;
}

TEST(FileLook, AddsWhatTheFileLooksLikeOnlyWhenItIsSomethingElse) {
  const std::string points = "0 0\n1 1\n";
  const std::string header = "x,y\n0,0\n1,1\n";
  const std::string lines = "{\"angles\": [1]}\n{\"angles\": [2]}\n{\"angles\": [3]}\n";
  struct look_case {
    std::string text;
    file_look expected;
    std::string expected_name;
    std::string message;
  };
  // An empty expected_name selects the shorter "looks like" wording. The last two rows add
  // nothing: one text is what was expected, the other has no known look.
  const look_case cases[] = {
      {points, file_look::dictionary, "a dictionary",
       "bad; this file is read as a dictionary, and it looks like pen points, an \"x y\" pair per line"},
      {header, file_look::angles, "",
       "bad; this file looks like pen points under a header line \"x,y\", which points files do not have "
       "(remove it, or start it with #)"},
      {lines, file_look::json_line, "one JSON stroke",
       "bad; this file is read as one JSON stroke, and it looks like JSON Lines of 3 strokes, one per line"},
      {"3\nRU 1\nU 1\n", file_look::dictionary, "a dictionary", "bad"},
      {"hello\n", file_look::dictionary, "a dictionary", "bad"},
  };
  for (const look_case& c : cases) EXPECT_EQ(with_look("bad", c.text, c.expected, c.expected_name), c.message);
}

}  // namespace
}  // namespace vantrel::tool
