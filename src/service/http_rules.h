// The service's rules for what a request names: its target, its Host and
// its Origin. Kept apart from the sockets so that they can be tested alone.
#ifndef VANTREL_SERVICE_HTTP_RULES_H
#define VANTREL_SERVICE_HTTP_RULES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::service {

struct request_target {
  std::string host;  // empty for the origin form ("/path"); the authority's host for "http://host/path"
  std::string path;  // without the query
};

// "/v1/decode?x=1" or "http://127.0.0.1:8080/v1/decode"; nullopt for
// anything else ("*", "example.com:443", a relative path).
std::optional<request_target> parse_request_target(std::string_view target);

// The host names a request may give, case aside: the bound address, plus
// "localhost" when that is a loopback address, plus the names the user allowed.
class host_rules {
 public:
  host_rules(const std::string& bound_address, const std::vector<std::string>& allowed);

  // `authority` as in a Host header: "name", "name:port", "[::1]:port".
  bool allows_authority(std::string_view authority) const;
  // `origin` as in an Origin header: "http://name:port".
  bool allows_origin(std::string_view origin) const;

 private:
  std::vector<std::string> names_;  // lower case, IPv6 without brackets
};

// `text` for one line of the access log: control bytes, DEL and backslash as
// \xHH, at most `limit` bytes of it, so that no request can forge a line or
// send escape sequences to a terminal.
std::string escaped_for_log(std::string_view text, std::size_t limit = 200);

}  // namespace vantrel::service

#endif  // VANTREL_SERVICE_HTTP_RULES_H
