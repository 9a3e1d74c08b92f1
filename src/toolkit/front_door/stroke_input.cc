#include "vantrel/toolkit/stroke_input.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "vantrel/toolkit/file_look.h"
#include "vantrel/toolkit/input_text.h"
#include "vantrel/toolkit/points_reader.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace vantrel::tool {

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

using file_handle = std::unique_ptr<std::FILE, file_closer>;

// `text` as a stream for the core's readers, which take one. An empty buffer
// cannot be opened this way, but is bad input anyway.
file_handle open_text(std::string& text, const std::string& where) {
  if (text.empty()) throw input_error(where + ": the stroke is empty");
  file_handle in(fmemopen(text.data(), text.size(), "r"));
  if (!in) throw input_error(where + ": " + std::strerror(errno));
  return in;
}

std::vector<double> parse_angles(std::string_view text, const std::string& where) {
  std::string copy(text);
  return read_observations(open_text(copy, where).get(), where);
}

bool only_blanks_left(std::FILE* in) {
  int c = 0;
  while ((c = std::getc(in)) != EOF)
    if (!std::isspace(c)) return false;
  return true;
}

// Whether `text` is an observation file exactly: a count, that many values
// and nothing after them. Such a file is read as angles even when its lines
// also read as points ("3 0.1\n0.2 0.3"), as the core command reads it.
bool is_exact_angle_file(std::string_view text) {
  std::string copy(text);
  try {
    const file_handle in = open_text(copy, "");
    read_observations(in.get(), "");
    return only_blanks_left(in.get());
  } catch (const input_error&) {
    return false;
  }
}

input_format detect_format(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first != std::string_view::npos && text[first] == '{') return input_format::json;
  if (is_exact_angle_file(text)) return input_format::angles;
  return looks_like_points(text) ? input_format::points : input_format::angles;
}

}  // namespace

stroke_record parse_stroke(std::string_view text, input_format format, const std::string& where) {
  text = without_byte_order_mark(text);
  const bool guessed = format == input_format::automatic;
  if (guessed) format = detect_format(text);
  try {
    switch (format) {
      case input_format::json:
        return parse_stroke_record(text, where);
      case input_format::points:
        return {nullptr, "", {parse_points(text, where), {}}};
      default:
        return {nullptr, "", {{}, parse_angles(text, where)}};
    }
  } catch (const input_error& e) {
    // A file of another kind: say what it looks like, and what was expected
    // unless that was only guessed.
    const auto [look, name] = format == input_format::json     ? std::pair{file_look::json_line, "one JSON stroke"}
                              : format == input_format::points ? std::pair{file_look::points, "pen points"}
                                                               : std::pair{file_look::angles, "angles"};
    throw input_error(with_look(e.what(), text, look, guessed && look != file_look::json_line ? "" : name));
  }
}

}  // namespace vantrel::tool
