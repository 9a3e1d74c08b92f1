/*
 * Reads a whole input, from a path or from standard input when the path is "-", and offers two
 * checks on text before it is parsed: skipping a byte order mark and finding where brackets nest
 * too deep.
 */
#include "vantrel/toolkit/input_text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/quoted_text.h"

namespace vantrel::tool {

std::string display_name(const std::string& path) {
  return path == "-" ? "stdin" : printable_name(path);
}

std::string read_input(const std::string& path) {
  if (path == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    return all.str();
  }
  std::error_code ignored;
  // The overload with an error code does not throw; a path that cannot be examined falls through
  // to the open below, which reports it.
  if (std::filesystem::is_directory(path, ignored))
    throw file_error(path + ": cannot read: is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw file_error(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) throw file_error(path + ": cannot read: " + std::strerror(errno));
  return all.str();
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Gives the offset of the first bracket beyond max_depth, or npos. Brackets are counted without
// matching their kinds.
std::size_t too_deep_at(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace vantrel::tool
