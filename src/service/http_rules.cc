/*
 * Decides from text alone whether a request's target, Host and Origin are acceptable, and escapes
 * request text for the log. Names are lowered both when the rules are built and when a request is
 * checked, so a plain comparison ignores case. An Origin loses its scheme and then goes through
 * the same check as a Host.
 */
#include "http_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vantrel::service {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Taken as unsigned char because std::tolower is undefined for the negative values a plain char
  // may hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The host of an authority, without its port and an IPv6 literal's brackets;
// nullopt when the port is not digits or a bracket is unclosed.
std::optional<std::string> host_of_authority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    // Only a port may follow the bracket: "[::1]:8080" gives "::1" and "8080", while "[::1]x" is
    // refused.
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // An empty port passes, so "name:" reads as "name".
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  if (host.empty()) return std::nullopt;
  return lower(host);
}

bool is_loopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

}  // namespace

std::optional<request_target> parse_request_target(std::string_view target) {
  request_target out;
  std::string_view rest = target;
  constexpr std::string_view scheme = "http://";
  if (rest.size() >= scheme.size() && lower(rest.substr(0, scheme.size())) == scheme) {
    rest.remove_prefix(scheme.size());
    const std::size_t path_start = std::min(rest.find_first_of("/?"), rest.size());
    // The host keeps its port and its case here; allows_authority strips and lowers them later.
    out.host = std::string(rest.substr(0, path_start));
    if (out.host.empty()) return std::nullopt;
    rest.remove_prefix(path_start);
    if (rest.empty() || rest.front() == '?') {
      out.path = "/";
      return out;
    }
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  out.path = std::string(rest.substr(0, rest.find('?')));
  return out;
}

host_rules::host_rules(const std::string& bound_address, const std::vector<std::string>& allowed) {
  names_.push_back(lower(bound_address));
  if (is_loopback(bound_address)) names_.push_back("localhost");
  for (const std::string& name : allowed) names_.push_back(lower(name));
}

bool host_rules::allows_authority(std::string_view authority) const {
  const std::optional<std::string> host = host_of_authority(authority);
  return host && std::find(names_.begin(), names_.end(), *host) != names_.end();
}

bool host_rules::allows_origin(std::string_view origin) const {
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() || lower(origin.substr(0, scheme.size())) != scheme) return false;
  return allows_authority(origin.substr(scheme.size()));
}

std::string escaped_for_log(std::string_view text, std::size_t limit) {
  std::string out;
  // The limit cuts the input before escaping, so 200 bytes of control characters can become 800 in
  // the log.
  for (const unsigned char c : text.substr(0, limit)) {
    // The backslash is escaped too, so a client that sends the four characters \x0a cannot be
    // mistaken for one that sent a newline.
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace vantrel::service
