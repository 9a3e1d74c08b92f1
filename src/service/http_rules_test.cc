/*
 * Puts accepted and refused inputs through the target parser, the host rules and the log escaping
 * directly, with no server or socket.
 */
#include "http_rules.h"

#include <gtest/gtest.h>

namespace vantrel::service {
namespace {

TEST(RequestTarget, OriginAndAbsoluteFormsGiveThePathWithoutItsQuery) {
  struct row {
    const char* target;
    const char* host;
    const char* path;
  };
  for (const row& r : {row{"/v1/decode", "", "/v1/decode"}, row{"/healthz?x=1", "", "/healthz"},
                       row{"http://127.0.0.1:8080/v1/info", "127.0.0.1:8080", "/v1/info"},
                       row{"HTTP://Localhost", "Localhost", "/"}, row{"http://a?q", "a", "/"}}) {
    // Names the row in any failure below, since the checks themselves print only the values
    // compared.
    SCOPED_TRACE(r.target);
    const auto parsed = parse_request_target(r.target);
    ASSERT_TRUE(parsed);
    // The host is compared with its port and its case as sent, because the parser leaves both
    // alone.
    EXPECT_EQ(parsed->host, r.host);
    EXPECT_EQ(parsed->path, r.path);
  }
  for (const char* bad : {"", "*", "example.com:443", "v1/decode", "http:///x", "https://a/"})
    EXPECT_FALSE(parse_request_target(bad)) << bad;
}

TEST(HostRules, TheBoundAddressLoopbackNameAndAllowedNamesOnly) {
  // The allowed name is given in mixed case and matched below in lower case, which covers the
  // lowering of the list as well as that of the request.
  const host_rules rules("127.0.0.1", {"Pen.example"});
  for (const char* ok : {"127.0.0.1", "127.0.0.1:8080", "localhost:1", "LOCALHOST", "pen.example:80"})
    EXPECT_TRUE(rules.allows_authority(ok)) << ok;
  // A rebound name, another address, a port that is not one, an empty host.
  for (const char* bad : {"evil.example", "127.0.0.2", "127.0.0.1:80x", ":8080", "", "[::1]"})
    EXPECT_FALSE(rules.allows_authority(bad)) << bad;
  EXPECT_TRUE(rules.allows_origin("http://localhost:8080"));
  for (const char* bad : {"null", "http://evil.example", "https://localhost", "http://"})
    EXPECT_FALSE(rules.allows_origin(bad)) << bad;

  const host_rules v6("::1", {});
  EXPECT_TRUE(v6.allows_authority("[::1]:8080"));
  // Without its closing bracket the address cannot be told from a port, so it is refused although
  // it names the bound address.
  EXPECT_FALSE(v6.allows_authority("[::1"));
  // Bound to every address, only the names given are served.
  const host_rules any("0.0.0.0", {});
  EXPECT_FALSE(any.allows_authority("localhost"));
}

TEST(AccessLogText, ControlBytesAndBackslashesAreEscapedAndTheTextCut) {
  EXPECT_EQ(escaped_for_log("/a\nGET /forged 200\r\x1b[31m\\"), "/a\\x0aGET /forged 200\\x0d\\x1b[31m\\x5c");
  // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable in the log.
  EXPECT_EQ(escaped_for_log("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(escaped_for_log(std::string(500, 'a')).size(), 200u);
}

}  // namespace
}  // namespace vantrel::service
