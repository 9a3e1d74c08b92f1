/*
 * Guesses from the start of a text which kind of input it holds, so that an error about a wrong
 * file can say what the file seems to be. look_of tries the kinds in a fixed order and returns the
 * first that fits, or unknown. with_look compares that guess with the kind the caller expected
 * and, when they differ, appends the phrase from look_description to the message. Lines that are
 * blank or start with # are left out when data lines are collected.
 */
#include "vantrel/toolkit/file_look.h"

#include <charconv>
#include <vector>

#include "vantrel/toolkit/input_text.h"
#include "vantrel/toolkit/points_reader.h"
#include "vantrel/toolkit/quoted_text.h"

namespace vantrel::tool {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool holds_data(std::string_view line) {
  const std::size_t first = line.find_first_not_of(kBlanks);
  return first != std::string_view::npos && line[first] != '#';
}

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// The first `most` lines that hold data, trimmed.
std::vector<std::string_view> data_lines(std::string_view text, std::size_t most) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < most) {
    const std::size_t end = text.find('\n');
    // Without a newline end is npos, and substr then takes the rest of the text.
    const std::string_view line = text.substr(0, end);
    if (holds_data(line)) lines.push_back(trimmed(line));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The first `most` whitespace-separated tokens.
std::vector<std::string_view> tokens(std::string_view text, std::size_t most) {
  std::vector<std::string_view> out;
  while (out.size() < most) {
    const std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) break;
    const std::size_t end = text.find_first_of(kBlanks, begin);
    // substr takes a length, so the begin is subtracted, except for npos, which already means up
    // to the end.
    out.push_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    if (end == std::string_view::npos) break;
    text = text.substr(end);
  }
  return out;
}

bool is_number(std::string_view s) {
  // from_chars takes a leading minus but no plus, so the sign is removed first.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole token has to be used up: "1.5" is a number, "1.5x" is not.
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool is_whole_number(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A direction-word that is not also a number: it holds a letter or '*'.
bool is_direction_word(std::string_view s) {
  return !s.empty() && s.find_first_not_of("R9U7L1D3*") == std::string_view::npos &&
         s.find_first_of("RULD*") != std::string_view::npos;
}

// Lines starting with '{', among the lines that hold data.
std::size_t json_line_count(std::string_view text) {
  std::size_t count = 0;
  for (std::string_view line : data_lines(text, std::string_view::npos))
    if (line.front() == '{') ++count;
  return count;
}

}  // namespace

file_look look_of(std::string_view text) {
  text = without_byte_order_mark(text);
  const std::vector<std::string_view> lines = data_lines(text, 2);
  if (lines.empty()) return file_look::unknown;
  // The full text is scanned for further objects just when the first data line starts with a
  // brace.
  if (lines[0].front() == '{') return json_line_count(text) > 1 ? file_look::json_lines : file_look::json_line;
  // Has to come before the check for angles: "0 0" and then "8 0.5" also begins with a whole
  // number followed by a number.
  if (looks_like_points(text)) return file_look::points;
  // A data line is trimmed and not empty, so it has a first token. A first line such as "x,y"
  // counts as a header when the line after it looks like points.
  if (lines.size() == 2 && !is_number(tokens(lines[0], 1)[0]) && looks_like_points(lines[1]))
    return file_look::points_with_header;
  // Tokens run across line ends, so "2 R 1 U 1" on one line is read like the same dictionary
  // spread over several.
  const std::vector<std::string_view> first = tokens(text, 3);
  if (first.size() < 2 || !is_whole_number(first[0])) return file_look::unknown;
  if (first.size() == 3 && is_direction_word(first[1]) && is_number(first[2])) return file_look::dictionary;
  if (is_number(first[1])) return file_look::angles;
  return file_look::unknown;
}

std::string look_description(file_look look, std::string_view text) {
  text = without_byte_order_mark(text);
  switch (look) {
    case file_look::dictionary:
      return "a dictionary, a word count and then word weight pairs";
    case file_look::angles:
      return "angles, a count and then that many numbers";
    case file_look::points:
      return "pen points, an \"x y\" pair per line";
    case file_look::points_with_header:
      // Indexing the first data line needs a text that has one, which holds when the look came
      // from look_of on the same text.
      return "pen points under a header line " + quoted_text(data_lines(text, 1)[0]) +
             ", which points files do not have (remove it, or start it with #)";
    case file_look::json_line:
      return "a JSON stroke";
    case file_look::json_lines:
      return "JSON Lines of " + std::to_string(json_line_count(text)) + " strokes, one per line";
    case file_look::unknown:
      break;
  }
  return {};
}

std::string with_look(const std::string& message, std::string_view text, file_look expected,
                      const std::string& expected_name) {
  const file_look look = look_of(text);
  // An unknown look adds nothing, since there is no phrase for it.
  if (look == expected || look == file_look::unknown) return message;
  const std::string looks = look_description(look, text);
  return message + "; this file " +
         (expected_name.empty() ? "looks like " + looks : "is read as " + expected_name + ", and it looks like " + looks);
}

}  // namespace vantrel::tool
