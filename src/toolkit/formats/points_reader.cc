/*
 * Turns text with one "x y" or "x,y" pair per line into points, and judges whether a text looks
 * like such a list. Both entry points walk the text through for_each_data_line, which trims lines,
 * skips blank and comment lines and keeps the line number. parse_points throws at the first bad
 * line and then checks the stroke as a whole, while looks_like_points stops after one data line
 * and does not throw for bad syntax.
 */
#include "vantrel/toolkit/points_reader.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "vantrel/toolkit/quoted_text.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {

namespace {

// '\n' is missing because lines are split on it. '\r' is included so that CRLF files lose it in
// trimming.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Expects a trimmed line. '#' counts only as the first character, so "1 2 # c" is data and fails
// to parse.
bool holds_no_data(std::string_view line) { return line.empty() || line.front() == '#'; }

// Reads one number from the front of `s` and removes it; nothing on failure.
std::optional<double> take_number(std::string_view& s) {
  double value = 0.0;
  const char* begin = s.data();
  if (!s.empty() && s.front() == '+') ++begin;  // from_chars takes no plus sign
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
  // An out-of-range number such as 1e999 also ends here. "nan" and "inf" do parse, and are left to
  // point_problem.
  if (ec != std::errc() || end == begin) return std::nullopt;
  // Counted from the start of `s`, not from `begin`, so that a skipped plus sign is removed too.
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return value;
}

// Parses a trimmed data line; nothing if it is not exactly two numbers.
std::optional<point> parse_point_line(std::string_view line) {
  const std::optional<double> x = take_number(line);
  if (!x) return std::nullopt;
  // Kept untrimmed so that the lengths can be compared: if trimming removes nothing and no comma
  // follows, the numbers touch, as in "1-2".
  const std::string_view after_x = line;
  line = trim(line);
  if (!line.empty() && line.front() == ',') {
    // Takes a single comma, so in "1,,2" the second one reaches take_number and is refused.
    line = trim(line.substr(1));
  } else if (line.size() == after_x.size()) {
    return std::nullopt;  // no separator between the two numbers
  }
  const std::optional<double> y = take_number(line);
  if (!y || !trim(line).empty()) return std::nullopt;
  return point{*x, *y};
}

// Calls `visit(line, number)` for every line that holds data, until it returns false.
template <typename Visit>
void for_each_data_line(std::string_view text, Visit visit) {
  int number = 0;
  while (!text.empty()) {
    // Without a final newline `end` is npos, and substr(0, npos) takes the rest as the last line.
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before the skip test, so blank and comment lines keep the number in step with the
    // file.
    ++number;
    if (!holds_no_data(line) && !visit(line, number)) return;
  }
}

}  // namespace

std::vector<point> parse_points(std::string_view text, const std::string& where) {
  std::vector<point> points;
  for_each_data_line(text, [&](std::string_view line, int number) {
    const std::optional<point> p = parse_point_line(line);
    const std::string at = where + ":" + std::to_string(number) + ": ";
    if (!p) throw input_error(at + "expected a point \"x y\" or \"x,y\", got " + quoted_text(line));
    const std::string problem = point_problem(*p);
    if (!problem.empty()) throw input_error(at + "the point " + problem);
    points.push_back(*p);
    return true;
  });
  // Rules on the whole stroke, such as its least number of points, belong to no one line, so just
  // the file name is put in front.
  try {
    check_points(points);
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
  return points;
}

bool looks_like_points(std::string_view text) {
  bool result = false;
  for_each_data_line(text, [&](std::string_view line, int) {
    result = parse_point_line(line).has_value();
    // Returning false ends the walk after the first data line. Text with no data line leaves the
    // result false.
    return false;
  });
  return result;
}

}  // namespace vantrel::tool
