// What a file looks like, so that a file given in the wrong place is refused
// with what it seems to be: "a dictionary was expected, and this file looks
// like pen points, an "x y" pair per line".
#ifndef VANTREL_TOOL_FILE_LOOK_H
#define VANTREL_TOOL_FILE_LOOK_H

#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace vantrel::tool {

enum class file_look {
  unknown,
  dictionary,          // a count, then a direction-word and a weight
  angles,              // a count, then numbers
  points,              // a pair of numbers on the first line that holds data
  points_with_header,  // a line of names ("x,y"), then pairs of numbers
  json_line,           // one JSON object
  json_lines,          // a JSON object on each of several lines
};

// Judged by the first lines that hold data (blank and '#' lines are
// skipped); a leading byte-order mark is skipped too.
file_look look_of(std::string_view text);

// "pen points, an "x y" pair per line"; empty for unknown.
std::string look_description(file_look look, std::string_view text);

// The refusal `message` of a file that should have held `expected`, named
// `expected_name` ("a dictionary"; empty when the reader guessed what to
// expect), with what `text` looks like added when that is something else;
// `message` alone otherwise.
std::string with_look(const std::string& message, std::string_view text, file_look expected,
                      const std::string& expected_name);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_FILE_LOOK_H
