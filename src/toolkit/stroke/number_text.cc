/*
 * Formats numbers for output: doubles in the shortest form that reads back exactly, and shares
 * with their counts.
 */
#include "vantrel/toolkit/number_text.h"

#include <charconv>

#include "vantrel/format_string.h"

namespace vantrel::tool {

std::string round_trip_text(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating NUL, so the string is built from the range.
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string share_text(int part, int whole) {
  // An empty whole gives 0.0000 instead of dividing by zero.
  return format_string("%.4f (%d/%d)", whole > 0 ? double(part) / whole : 0.0, part, whole);
}

}  // namespace vantrel::tool
