// libFuzzer target: an arbitrary request to the decoding service. The input
// is "METHOD PATH" on its first line and the body after it. Every answer
// must be a status the service gives for a client's request (never 5xx),
// and every refusal a JSON object with an "error".
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vantrel/decoder.h"
#include "vantrel/service/request_handler.h"
#include "vantrel/vantrel.h"

namespace {

vantrel::service::request_handler& small_service() {
  static const vantrel::decoder dec = [] {
    char* words[] = {const_cast<char*>("RU"), const_cast<char*>("UL"), const_cast<char*>("D*")};
    double weights[] = {2, 1, 1};
    return vantrel::decoder(stringdist{words, weights, 3});
  }();
  static vantrel::service::request_handler handler(dec, {{"^RU$", "^UL$", "^D*$"}, "fnv1a64:0"}, {16, false},
                                                   {.max_body = 8192, .max_points = 256});
  return handler;
}

vantrel::service::request parse_input(std::string_view text) {
  const std::size_t end = text.find('\n');
  const std::string_view first = text.substr(0, end);
  const std::size_t space = first.find(' ');
  vantrel::service::request r;
  r.method = std::string(first.substr(0, space));
  r.path = space == std::string_view::npos ? "/" : std::string(first.substr(space + 1));
  if (end != std::string_view::npos) r.body = std::string(text.substr(end + 1));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vantrel::service::request r = parse_input({reinterpret_cast<const char*>(data), size});
  const vantrel::service::response out = small_service().handle(r);
  switch (out.status) {
    case 200:
      return 0;
    case 400:
    case 404:
    case 405:
    case 413: {
      const nlohmann::json body = nlohmann::json::parse(out.body);  // throws, and so aborts, on bad JSON
      if (!body.contains("error") || !body["error"].is_string()) std::abort();
      return 0;
    }
    default:
      std::abort();
  }
}
