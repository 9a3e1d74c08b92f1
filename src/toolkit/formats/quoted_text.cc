#include "vantrel/toolkit/quoted_text.h"

#include <algorithm>

#include "vantrel/format_string.h"

namespace vantrel::tool {

namespace {

// The length of the UTF-8 character at the start of `text`, 0 when the
// bytes there are not one.
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  if (lead == 0xE0) low = 0xA0;   // no overlong forms
  if (lead == 0xED) high = 0x9F;  // no surrogates
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// `text` with the bytes `escape` picks (and every byte outside a UTF-8
// character) as \xNN.
template <typename Escape>
std::string escaped_bytes(std::string_view text, Escape escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text.substr(at));
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (length == 0 || escape(c)) {
      out += format_string("\\x%02X", c);
      at += 1;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace

std::string safe_utf8(std::string_view text) {
  return escaped_bytes(text, [](unsigned char) { return false; });
}

std::string printable_name(std::string_view name) { return escaped_bytes(name, is_control); }

std::string quoted_text(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = utf8_length(text.substr(at));
    if (at + std::max<std::size_t>(length, 1) > limit) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (length == 0 || is_control(c)) {
      out += format_string("\\x%02X", c);
      at += 1;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out.append(text.substr(at, length));
    at += length;
  }
  return out + "\"";
}

}  // namespace vantrel::tool
