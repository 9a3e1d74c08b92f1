#include "vantrel/service/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "vantrel/format_string.h"
#include "vantrel/input_error.h"

namespace vantrel::service {
namespace {

constexpr int kListenBacklog = 1024;  // the library's own is 5: a burst of connections would be refused

// The library's server with its listening socket reachable, so that the
// backlog can be raised between bind and accept.
class listening_server : public httplib::Server {
 public:
  int socket_fd() const { return svr_sock_; }
};

// SO_REUSEADDR, so that a restart does not wait for the old connections'
// TIME_WAIT; and no SO_REUSEPORT, so that two servers cannot share a port.
void set_server_socket_options(socket_t fd) {
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

int bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// When the request on this thread began; the library's logger gets no times.
thread_local std::chrono::steady_clock::time_point request_start;

void write_access_line(const httplib::Request& req, const httplib::Response& res) {
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request_start).count();
  const std::string line = format_string("%s %s %d %.3f ms\n", req.method.c_str(), req.path.substr(0, 200).c_str(),
                                         res.status, ms);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Answers a request the library refused on its own (a body over the limit,
// a malformed request line) in the service's JSON form.
void answer_refusal(request_handler& handler, const httplib::Request& req, httplib::Response& res) {
  if (!res.body.empty()) return;
  const std::string message = res.status == 413
                                  ? "the body is over the limit of " + std::to_string(handler.request_limits().max_body) + " bytes"
                                  : "the request could not be read (status " + std::to_string(res.status) + ")";
  res.set_content(error_response(res.status, message).body, "application/json");
  handler.count(req.path, res.status);
}

void route_everything(listening_server& server, request_handler& handler) {
  const auto answer = [&handler](const httplib::Request& req, httplib::Response& res) {
    const response out = handler.handle({req.method, req.path, req.body, req.get_header_value("Authorization"),
                                         req.get_header_value("Origin"), req.get_header_value("Host")});
    res.status = out.status;
    if (!out.allow.empty()) res.set_header("Allow", out.allow);
    if (!out.stream) {
      res.set_content(out.body, out.content_type);
      return;
    }
    res.set_chunked_content_provider(out.content_type, [stream = out.stream](std::size_t, httplib::DataSink& sink) {
      std::string chunk;
      if (!stream(chunk)) {
        sink.done();
        return true;
      }
      return sink.write(chunk.data(), chunk.size());
    });
  };
  const std::string any = ".*";
  server.Get(any, answer);
  server.Post(any, answer);
  server.Put(any, answer);
  server.Patch(any, answer);
  server.Delete(any, answer);
  server.Options(any, answer);
}

// Waits for SIGTERM or SIGINT (blocked in every thread) and stops the
// server; returns when `done` is set.
void stop_on_signal(listening_server& server, const std::atomic<bool>& done) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  const timespec poll{0, 100 * 1000 * 1000};
  while (!done) {
    if (sigtimedwait(&signals, nullptr, &poll) > 0) {
      server.stop();
      return;
    }
  }
}

}  // namespace

void serve_http(request_handler& handler, const server_options& options) {
  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only the signal thread takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  listening_server server;
  server.set_tcp_nodelay(true);  // else each answer waits for the peer's delayed acknowledgement
  server.set_socket_options(set_server_socket_options);
  server.set_payload_max_length(handler.request_limits().max_body);
  server.set_keep_alive_max_count(100000);
  const int threads = options.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  route_everything(server, handler);
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    request_start = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([&handler](const httplib::Request& req, httplib::Response& res) {
    answer_refusal(handler, req, res);
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(error_response(500, "internal error").body, "application/json");
  });
  if (!options.quiet) server.set_logger(write_access_line);

  if (!server.bind_to_port(options.host, options.port))
    throw input_error(format_string("cannot listen on %s port %d", options.host.c_str(), options.port));
  ::listen(server.socket_fd(), kListenBacklog);
  std::printf("listening on http://%s:%d/\n", options.host.c_str(), bound_port(server.socket_fd()));
  std::fflush(stdout);

  std::atomic<bool> done{false};
  std::thread signal_thread(stop_on_signal, std::ref(server), std::cref(done));
  server.listen_after_bind();  // returns once stopped and every connection's thread has finished
  done = true;
  signal_thread.join();
}

}  // namespace vantrel::service
