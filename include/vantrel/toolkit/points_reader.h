// Reads pen points: one "x y" or "x,y" pair per line.
#ifndef VANTREL_TOOL_POINTS_READER_H
#define VANTREL_TOOL_POINTS_READER_H

#include <string>
#include <string_view>
#include <vector>

#include "vantrel/toolkit/stroke.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// Parses `text`: per line two numbers separated by blanks or by a comma, with
// blank lines and lines starting with '#' skipped. The points keep the
// stroke rules (check_points). Throws vantrel::input_error naming `where`
// and the line.
std::vector<point> parse_points(std::string_view text, const std::string& where);

// Whether the first line that holds data has the shape of a point, the test by
// which a stroke file is recognised as points rather than angles.
bool looks_like_points(std::string_view text);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_POINTS_READER_H
