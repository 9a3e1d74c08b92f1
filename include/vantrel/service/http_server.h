// The decoding service over HTTP/1.1: every request goes to a
// request_handler; one access line per request on stderr.
//
// Every request has a bounded cost and a deadline: its header and body are
// read within their deadlines and limits, the requests that decode wait in
// a bounded queue for one of a fixed number of decoding threads (past the
// queue: 503 at once), and a decode that outlives --request-timeout is
// cancelled and answered 504. Health, metrics and the page are answered on
// the network threads, which never wait for a decode.
#ifndef VANTREL_SERVICE_HTTP_SERVER_H
#define VANTREL_SERVICE_HTTP_SERVER_H

#include <string>
#include <vector>

#include "vantrel/service/request_handler.h"

#pragma GCC visibility push(default)

namespace vantrel::service {

struct server_options {
  std::string host = "127.0.0.1";
  int port = 8080;      // 0: any free port
  int decoders = 4;     // threads that decode
  int queue = 16;       // requests waiting for a decoding thread; more get 503
  int max_connections = 1024;
  double request_timeout = 5;   // seconds from the whole request read to its answer
  double header_timeout = 5;    // seconds from a request's first byte to the end of its header
  double read_timeout = 20;     // seconds from a request's first byte to the end of its body
  double idle_timeout = 30;     // seconds a keep-alive connection may wait for its next request
  double shutdown_grace = 10;   // seconds the requests in flight get after SIGTERM
  std::vector<std::string> allowed_hosts;  // Host names served beside the bound address
  bool quiet = false;  // no access lines
};

// Binds, prints "listening on http://HOST:PORT/" on stdout, and serves until
// SIGTERM or SIGINT; then stops accepting, answers the queued requests 503,
// gives those in flight up to `shutdown_grace` and returns. Throws
// vantrel::input_error when it cannot bind.
void serve_http(request_handler& handler, const server_options& options);

}  // namespace vantrel::service

#pragma GCC visibility pop

#endif  // VANTREL_SERVICE_HTTP_SERVER_H
