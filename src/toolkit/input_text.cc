/*
 * Makes arbitrary bytes fit for messages, and screens input text before it is parsed. The three
 * escaping functions walk the text with sequence_length, copy valid UTF-8 whole and write a byte
 * outside it as \xNN, then go on one byte later. They differ in what else they escape:
 * quoted_input also quotes, backslashes and control characters, printable_name control characters,
 * safe_utf8 nothing more. too_deep_at finds excessive nesting with a plain scan, without
 * recursion.
 */
#include "vantrel/toolkit/input_text.h"

#include <cstdio>

namespace vantrel::tool {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence that starts at text[i], or 0 when
// the byte there does not start one (overlong forms, surrogates and code
// points beyond U+10FFFF are not valid).
std::size_t sequence_length(std::string_view text, std::size_t i) {
  // char may be signed, and then bytes from 0x80 up would compare as negative numbers.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
    // would be a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would pass
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test must come first, as it keeps byte(1) and the loop below inside the text.
  if (i + length > text.size() || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (!is_continuation(byte(k))) return 0;
  return length;
}

std::string hex_escape(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// One character of quoted text: escaped when it is a quote, a backslash or
// a control character.
std::string quoted_character(std::string_view character) {
  const auto byte = static_cast<unsigned char>(character[0]);
  if (character.size() > 1) return std::string(character);
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return is_control(byte) ? hex_escape(byte) : std::string(character);
  }
}

}  // namespace

std::string quoted_input(std::string_view text, std::size_t max_characters) {
  std::string out = "\"";
  std::size_t i = 0;
  // The limit counts characters of the input, not of the output: an escaped byte such as \xFF
  // counts as one.
  for (std::size_t shown = 0; i < text.size() && shown < max_characters; ++shown) {
    const std::size_t length = sequence_length(text, i);
    out += length == 0 ? hex_escape(static_cast<unsigned char>(text[i]))
                       : quoted_character(text.substr(i, length));
    i += length == 0 ? 1 : length;
  }
  out += '"';
  // Reports the size of the whole text in bytes, not the number of characters left out.
  if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string safe_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequence_length(text, i);
    if (length == 0) {
      out += hex_escape(static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string printable_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = sequence_length(name, i);
    const auto byte = static_cast<unsigned char>(name[i]);
    if (length == 0 || is_control(byte)) {
      out += hex_escape(byte);
      ++i;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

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
      // Returns the index of the first bracket that goes too deep: for "[[[" and a limit of 2 that
      // is 2.
      if (++depth > max_depth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace vantrel::tool
