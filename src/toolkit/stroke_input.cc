/*
 * Loads stroke text whole from a file or standard input, and separately turns such text into a
 * stroke_record. For automatic input, parse_stroke first settles the format from the text itself,
 * then hands over to the JSON, points or angles parser. The last two fill one half of the stroke
 * and leave the other empty.
 */
#include "vantrel/toolkit/stroke_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "vantrel/toolkit/points_reader.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace vantrel::tool {

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::vector<double> parse_angles(std::string_view text, const std::string& where) {
  // The core reader takes a stream; give it the text in memory. An empty
  // buffer cannot be opened this way, but is bad input anyway.
  std::string copy(text);
  if (copy.empty()) throw input_error(where + ": the stroke is empty");
  std::unique_ptr<std::FILE, file_closer> in(fmemopen(copy.data(), copy.size(), "r"));
  if (!in) throw input_error(where + ": " + std::strerror(errno));
  return read_observations(in.get(), where);
}

input_format detect_format(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
  // The brace is tested before the points check, so text opening with one goes to the JSON parser
  // even if it is malformed. Text that is neither falls through to angles.
  if (first != std::string_view::npos && text[first] == '{') return input_format::json;
  return looks_like_points(text) ? input_format::points : input_format::angles;
}

}  // namespace

std::string display_name(const std::string& path) { return path == "-" ? "stdin" : path; }

std::string read_input(const std::string& path) {
  if (path == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    return all.str();
  }
  std::error_code ignored;
  // Opening a directory can succeed on Linux and fail only on reading, so it is refused here. With
  // the error code given, a path that cannot be examined does not throw and is left to the open
  // below.
  if (std::filesystem::is_directory(path, ignored))
    throw file_error(path + ": cannot read: is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw file_error(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream all;
  all << in.rdbuf();
  // An empty file sets failbit on the string stream, not badbit here, so it comes back as empty
  // text rather than an error.
  if (in.bad()) throw file_error(path + ": cannot read: " + std::strerror(errno));
  return all.str();
}

stroke_record parse_stroke(std::string_view text, input_format format, const std::string& where) {
  if (format == input_format::automatic) format = detect_format(text);
  switch (format) {
    case input_format::json:
      return parse_stroke_record(text, where);
    case input_format::points:
      return {nullptr, "", {parse_points(text, where), {}}};
    default:
      return {nullptr, "", {{}, parse_angles(text, where)}};
  }
}

}  // namespace vantrel::tool
