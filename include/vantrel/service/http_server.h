// The decoding service over HTTP/1.1: every request goes to a
// request_handler; one access line per request on stderr.
#ifndef VANTREL_SERVICE_HTTP_SERVER_H
#define VANTREL_SERVICE_HTTP_SERVER_H

#include <functional>
#include <string>

#include "vantrel/service/request_handler.h"

namespace vantrel::service {

struct server_options {
  std::string host = "127.0.0.1";
  int port = 8080;   // 0: any free port
  int threads = 64;  // connections served at once (a keep-alive connection holds its thread)
  bool quiet = false;  // no access lines
};

// Binds, prints "listening on http://HOST:PORT/" on stdout, and serves until
// SIGTERM or SIGINT, then stops accepting, finishes the requests in flight
// and returns. Throws vantrel::input_error when it cannot bind.
void serve_http(request_handler& handler, const server_options& options);

}  // namespace vantrel::service

#endif  // VANTREL_SERVICE_HTTP_SERVER_H
