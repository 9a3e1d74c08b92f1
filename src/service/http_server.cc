#include "vantrel/service/http_server.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "decode_pool.h"
#include "http_rules.h"
#include "vantrel/format_string.h"
#include "vantrel/input_error.h"

namespace vantrel::service {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clock = std::chrono::steady_clock;

constexpr std::uint32_t kHeaderBytes = 16 * 1024;  // request line and header fields together
constexpr std::size_t kHeaderFields = 100;
constexpr int kListenBacklog = 1024;
// A page may load its own files, scripts and styles, and talk to this
// service only; no other site may frame it.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

std::chrono::milliseconds seconds(double s) { return std::chrono::milliseconds(static_cast<long long>(s * 1000)); }

class session;

// What every connection shares: the options, the handler, the decoding
// threads and the list of open connections.
struct server_state {
  server_state(request_handler& handler, const server_options& options)
      : handler(handler), options(options), hosts(options.host, options.allowed_hosts) {}

  request_handler& handler;
  const server_options& options;
  const host_rules hosts;
  std::optional<decode_pool> pool;  // made once the network threads exist, gone before they stop
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::list<std::weak_ptr<session>> sessions;

  std::size_t open_connections() {
    const std::lock_guard lock(mutex);
    return sessions.size();
  }
  // Closes one connection that waits for its next request, to make room
  // for a new one; false when none waits.
  bool close_one_idle();
  void stop_sessions(bool force);
  std::vector<std::shared_ptr<session>> open_sessions();
};

// "POST /v1/decode 200 0.412 ms"; the status is "cancelled" for a request
// whose client reset the connection.
void write_access_line(const std::string& method, const std::string& target, const std::string& status,
                       clock::time_point start) {
  const double ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
  const std::string line = format_string("%s %s %s %.3f ms\n", escaped_for_log(method, 20).c_str(),
                                         escaped_for_log(target).c_str(), status.c_str(), ms);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// One connection: its requests read, answered and written one after the
// other, each within its deadlines. Every handler runs on the connection's
// strand.
class session : public std::enable_shared_from_this<session> {
 public:
  session(tcp::socket socket, server_state& server)
      : stream_(std::move(socket)), server_(server), deadline_(stream_.get_executor()) {}

  void start(std::list<std::weak_ptr<session>>::iterator self) {
    self_ = self;
    wait_for_request();
  }

  ~session() {
    const std::lock_guard lock(server_.mutex);
    server_.sessions.erase(self_);
  }

  // From any thread.
  void close_if_idle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->state_ == state::idle) self->close();
    });
  }
  void stop(bool force) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), force] {
      if (self->state_ == state::idle || force) {
        if (self->cancel_) self->cancel_->cancel();
        self->close();
      }
    });
  }
  // When it began to wait for its next request, or nullopt while it has one.
  std::optional<clock::rep> idle_since() const {
    const clock::rep since = idle_since_.load();
    return since == kBusy ? std::nullopt : std::optional(since);
  }
  asio::any_io_executor executor() { return stream_.get_executor(); }

  // A connection there is no room for: a 503 at once, then closed.
  void start_refused(std::list<std::weak_ptr<session>>::iterator self) {
    self_ = self;
    keep_alive_ = false;
    server_.handler.count("other", 503);
    server_.handler.count_abandoned(abandoned::shed);
    answer(shed_response("too many connections"));
  }

 private:
  enum class state { idle, reading, waiting_for_answer, writing, closed };

  void set_state(state s) {
    state_ = s;
    idle_since_ = s == state::idle ? clock::now().time_since_epoch().count() : kBusy;
  }

  // A keep-alive connection may wait up to the idle timeout for the first
  // byte of its next request; from there on the request's deadlines run.
  void wait_for_request() {
    set_state(state::idle);
    if (server_.stopping) return close();
    parser_.emplace();
    parser_->header_limit(kHeaderBytes);
    parser_->body_limit(server_.handler.request_limits().max_body);
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(seconds(server_.options.idle_timeout));
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  // The stream's own deadline would close the socket; this one cancels the
  // read, so that the client still gets its 408.
  void arm_read_deadline(clock::time_point when) {
    const unsigned long phase = ++read_phase_;
    deadline_.expires_at(when);
    deadline_.async_wait([self = shared_from_this(), phase](beast::error_code ec) {
      if (ec || phase != self->read_phase_ || self->state_ != state::reading) return;
      self->read_timed_out_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
  }

  void read_header() {
    set_state(state::reading);
    start_ = clock::now();
    method_ = "-";
    target_ = "-";
    stream_.expires_never();
    arm_read_deadline(start_ + seconds(server_.options.header_timeout));
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_header(ec);
    });
  }

  void on_header(beast::error_code ec) {
    if (ec) return refuse_unread(ec);
    note_request_line();
    const auto& header = parser_->get();
    keep_alive_ = header.keep_alive();
    if (!implemented(header.method()))
      return refuse(501, "the method " + escaped_for_log(method_, 20) + " is not served");
    if (std::distance(header.begin(), header.end()) > static_cast<std::ptrdiff_t>(kHeaderFields))
      return refuse(431, "the request has more than " + std::to_string(kHeaderFields) + " header fields");
    const std::optional<request_target> target = parse_request_target(view(header.target()));
    if (!target) return refuse(400, "the request target is not a path");
    const auto host = header.find(http::field::host);
    if (header.version() == 11 && host == header.end()) return refuse(400, "the request has no Host");
    if ((host != header.end() && !server_.hosts.allows_authority(view(host->value()))) ||
        (!target->host.empty() && !server_.hosts.allows_authority(target->host)))
      return refuse(421, "this service does not answer for that host");
    if (header.method() == http::verb::post) {
      const auto origin = header.find(http::field::origin);
      if (origin != header.end() && !server_.hosts.allows_origin(view(origin->value())))
        return refuse(403, "requests from another site's pages are refused");
    }
    const auto encoding = header.find(http::field::content_encoding);
    if (encoding != header.end() && !beast::iequals(encoding->value(), "identity"))
      return refuse(415, "compressed request bodies are refused");
    if (parser_->is_done()) return dispatch();
    if (beast::iequals(header[http::field::expect], "100-continue")) return send_continue();
    read_body();
  }

  // The method, target and path for the access line and the metrics, once
  // the header is read.
  void note_request_line() {
    const auto& header = parser_->get();
    method_ = std::string(header.method_string());
    target_ = std::string(header.target());
    const std::optional<request_target> target = parse_request_target(view(header.target()));
    path_ = target ? target->path : "";
  }

  static bool implemented(http::verb method) {
    switch (method) {
      case http::verb::get:
      case http::verb::head:
      case http::verb::post:
      case http::verb::put:
      case http::verb::patch:
      case http::verb::delete_:
      case http::verb::options:
        return true;
      default:
        return false;
    }
  }

  void send_continue() {
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    http::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->read_body();
    });
  }

  void read_body() {
    arm_read_deadline(start_ + seconds(server_.options.read_timeout));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->refuse_unread(ec);
      self->dispatch();
    });
  }

  // A request that could not be read whole: its answer, if the client can
  // still take one, and the connection closed after it.
  void refuse_unread(beast::error_code ec) {
    keep_alive_ = false;
    if (!parser_->get().method_string().empty()) note_request_line();  // the request line was read
    if (read_timed_out_) return refuse(408, "the request was not read within its deadline");
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted)
      return close();
    if (ec == http::error::header_limit)
      return refuse(431, "the request's header is over the limit of " + std::to_string(kHeaderBytes) + " bytes");
    if (ec == http::error::body_limit)
      return refuse(413, "the body is over the limit of " +
                             std::to_string(server_.handler.request_limits().max_body) + " bytes");
    if (ec == http::error::partial_message) return close();
    if (ec == http::error::bad_version) return refuse(505, "HTTP/1.0 and HTTP/1.1 are served, not this version");
    refuse(400, "the request could not be read: " + ec.message());
  }

  void refuse(int status, const std::string& message) {
    keep_alive_ = false;
    server_.handler.count(path_, status);
    answer(error_response(status, message));
  }

  void dispatch() {
    ++read_phase_;
    set_state(state::waiting_for_answer);
    stream_.expires_never();
    const auto& header = parser_->get();
    request r{method_, path_, std::move(parser_->get().body()), nullptr, std::string(header[http::field::authorization]),
              std::string(header[http::field::origin]), std::string(header[http::field::host])};
    if (request_handler::answers_at_once(r)) return answer(server_.handler.handle(r));
    cancel_ = std::make_shared<cancellation>();
    cancel_->cancel_at(clock::now() + seconds(server_.options.request_timeout));
    r.cancel = cancel_.get();
    const auto generation = ++generation_;
    auto self = shared_from_this();
    const bool queued = server_.pool->try_submit(
        {[self, generation, r = std::move(r), flag = cancel_] {
           response out = self->server_.handler.handle(r);
           asio::post(self->stream_.get_executor(), [self, generation, out = std::move(out)]() mutable {
             if (self->cancel_ && self->cancel_->requested()) return self->time_out(generation);
             self->on_answer(generation, std::move(out));
           });
         },
         [self, generation] {
           asio::post(self->stream_.get_executor(), [self, generation] {
             if (!self->expects(generation)) return;
             self->shed("the service is stopping");
           });
         }});
    if (!queued) return shed("the service is busy");
    deadline_.expires_after(seconds(server_.options.request_timeout));
    deadline_.async_wait([self, generation](beast::error_code ec) {
      if (!ec) self->time_out(generation);
    });
    watch_for_reset(generation);
  }

  // While a request decodes, a client that resets its connection cancels
  // it. An end of stream does not: the client may have only shut its
  // sending side and still wait for the answer.
  void watch_for_reset(unsigned long generation) {
    stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this(), generation](beast::error_code ec) {
      if (ec || !self->expects(generation)) return;
      char byte;
      const ssize_t n = ::recv(self->stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        self->cancel_->cancel();
        self->server_.handler.count_abandoned(abandoned::cancelled);
        if (!self->server_.options.quiet) write_access_line(self->method_, self->target_, "cancelled", self->start_);
        self->close();
      } else if (n < 0) {
        self->watch_for_reset(generation);
      }  // else: an end of stream, or the next request's bytes: both wait for this answer
    });
  }

  static response shed_response(const std::string& why) {
    return error_response(503, why + "; try again shortly");
  }

  // The deadline has passed: the decode is cancelled, if it still runs, and
  // answered 504, whichever of the timer and the decode notices first.
  void time_out(unsigned long generation) {
    if (!expects(generation)) return;
    cancel_->cancel();
    server_.handler.count(path_, 504);
    server_.handler.count_abandoned(abandoned::timed_out);
    on_answer(generation, error_response(504, "the request was not decoded within its deadline"));
  }

  bool expects(unsigned long generation) const {
    return generation == generation_ && state_ == state::waiting_for_answer;
  }

  void shed(const std::string& why) {
    server_.handler.count(path_, 503);
    server_.handler.count_abandoned(abandoned::shed);
    on_answer(generation_, shed_response(why));
  }

  void on_answer(unsigned long generation, response out) {
    if (!expects(generation)) return;
    ++generation_;  // a later answer to the same request is dropped
    deadline_.cancel();
    answer(std::move(out));
  }

  void answer(response out) {
    set_state(state::writing);
    const bool head = method_ == "HEAD";
    if (out.stream && !head) return answer_in_chunks(std::move(out));
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(out.status), 11);
    res->set(http::field::content_type, out.content_type);
    res->set("X-Content-Type-Options", "nosniff");
    res->set("Content-Security-Policy", kContentSecurityPolicy);
    if (!out.allow.empty()) res->set(http::field::allow, out.allow);
    if (out.status == 503) res->set(http::field::retry_after, "1");
    const bool keep = keep_alive_ && !server_.stopping;
    res->keep_alive(keep);
    res->content_length(out.body.size());
    if (!head) res->body() = std::move(out.body);
    if (!server_.options.quiet) write_access_line(method_, target_, std::to_string(out.status), start_);
    stream_.expires_after(seconds(server_.options.read_timeout));
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!keep) return self->linger_then_close();
      self->cancel_.reset();
      self->path_.clear();
      self->wait_for_request();
    });
  }

  // A body the handler gives in parts: the header, then each part as a
  // chunk as soon as the last one is written.
  void answer_in_chunks(response out) {
    auto res = std::make_shared<http::response<http::buffer_body>>(static_cast<http::status>(out.status), 11);
    res->set(http::field::content_type, out.content_type);
    res->set("X-Content-Type-Options", "nosniff");
    res->set("Content-Security-Policy", kContentSecurityPolicy);
    const bool keep = keep_alive_ && !server_.stopping;
    res->keep_alive(keep);
    res->chunked(true);
    if (!server_.options.quiet) write_access_line(method_, target_, std::to_string(out.status), start_);
    auto serializer = std::make_shared<http::response_serializer<http::buffer_body>>(*res);
    auto part = std::make_shared<std::string>(std::move(out.body));
    auto stream = std::move(out.stream);
    auto write_part = std::make_shared<std::function<void()>>();
    // The function holds itself only through the handler it passes on.
    *write_part = [self = shared_from_this(), res, serializer, part, stream, keep, weak = std::weak_ptr(write_part)] {
      if (part->empty() && !stream(*part)) part->clear();
      const bool more = !part->empty();
      res->body().data = more ? part->data() : nullptr;
      res->body().size = part->size();
      res->body().more = more;
      self->stream_.expires_after(seconds(self->server_.options.read_timeout));
      http::async_write(self->stream_, *serializer,
                        [self, part, keep, next = weak.lock()](beast::error_code ec, std::size_t) {
                          if (ec == http::error::need_buffer) {
                            part->clear();
                            return (*next)();
                          }
                          if (ec) return self->close();
                          if (!keep) return self->linger_then_close();
                          self->cancel_.reset();
                          self->path_.clear();
                          self->wait_for_request();
                        });
    };
    (*write_part)();
  }

  // Closing with unread bytes would reset the connection, and the reset may
  // overtake the answer just written: so the sending side is shut first
  // and what the client still sends is read away, for a second at most.
  void linger_then_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(1));
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->server_.stopping) return self->close();
      self->linger_then_close();
    });
  }

  void close() {
    if (state_ == state::closed) return;
    set_state(state::closed);
    deadline_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  server_state& server_;
  asio::steady_timer deadline_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::list<std::weak_ptr<session>>::iterator self_;
  state state_ = state::idle;
  static constexpr clock::rep kBusy = std::numeric_limits<clock::rep>::max();
  std::atomic<clock::rep> idle_since_{kBusy};
  unsigned long generation_ = 0;
  unsigned long read_phase_ = 0;  // the read deadline set last
  bool read_timed_out_ = false;  // the request's answer is expected while this stays as it was
  std::shared_ptr<cancellation> cancel_;
  clock::time_point start_ = clock::now();
  std::string method_ = "-", target_ = "-", path_;
  bool keep_alive_ = true;
};

// The sessions are taken out of the list under the lock and used after
// it: the last reference to one may go here, and its destructor takes the lock.
std::vector<std::shared_ptr<session>> server_state::open_sessions() {
  std::vector<std::shared_ptr<session>> out;
  const std::lock_guard lock(mutex);
  for (const std::weak_ptr<session>& weak : sessions)
    if (auto s = weak.lock()) out.push_back(std::move(s));
  return out;
}

// The one that has waited longest: a client between two requests keeps its
// connection.
bool server_state::close_one_idle() {
  std::shared_ptr<session> longest;
  clock::rep earliest = 0;
  for (std::shared_ptr<session>& s : open_sessions())
    if (const std::optional<clock::rep> since = s->idle_since(); since && (!longest || *since < earliest)) {
      earliest = *since;
      longest = std::move(s);
    }
  if (longest) longest->close_if_idle();
  return longest != nullptr;
}

void server_state::stop_sessions(bool force) {
  for (const std::shared_ptr<session>& s : open_sessions()) s->stop(force);
}

void accept_next(tcp::acceptor& acceptor, server_state& server) {
  acceptor.async_accept(asio::make_strand(acceptor.get_executor()), [&](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || server.stopping) return;
      // Out of descriptors, say: the listening socket stays, and is tried
      // again shortly rather than at once in a busy loop.
      auto pause = std::make_shared<asio::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(50));
      pause->async_wait([&acceptor, &server, pause](beast::error_code) { accept_next(acceptor, server); });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const bool full = server.open_connections() >= static_cast<std::size_t>(server.options.max_connections);
    const bool room = !full || server.close_one_idle();
    auto s = std::make_shared<session>(std::move(socket), server);
    std::list<std::weak_ptr<session>>::iterator self;
    {
      const std::lock_guard lock(server.mutex);
      self = server.sessions.insert(server.sessions.end(), s);
    }
    asio::dispatch(s->executor(), [s, self, room] { room ? s->start(self) : s->start_refused(self); });
    accept_next(acceptor, server);
  });
}

// Room in the descriptor limit for every connection allowed, when the
// hard limit lets the soft one rise that far.
void make_room_for_connections(int connections) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(connections) + 64;  // the listening socket, logs, the model
  if (files.rlim_cur >= wanted) return;
  files.rlim_cur = std::min(wanted, files.rlim_max);
  setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

void serve_http(request_handler& handler, const server_options& options) {
  make_room_for_connections(options.max_connections);
  server_state server(handler, options);
  asio::io_context io;
  tcp::acceptor acceptor(io);
  try {
    tcp::resolver resolver(io);
    const tcp::endpoint where =
        resolver.resolve(options.host, std::to_string(options.port), tcp::resolver::passive)->endpoint();
    acceptor.open(where.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));  // a restart need not wait for TIME_WAIT
    acceptor.bind(where);
    acceptor.listen(kListenBacklog);
  } catch (const std::exception&) {
    throw input_error(format_string("cannot listen on %s port %d", options.host.c_str(), options.port));
  }
  std::printf("listening on http://%s:%d/\n", options.host.c_str(), acceptor.local_endpoint().port());
  std::fflush(stdout);

  server.pool.emplace(options.decoders, static_cast<std::size_t>(options.queue));
  accept_next(acceptor, server);

  // On SIGTERM or SIGINT: no new connection; the queued requests answered
  // 503 and the idle connections closed at once; the rest get the grace,
  // then are closed too.
  asio::signal_set stop_signals(io, SIGTERM, SIGINT);
  asio::steady_timer grace(io);
  const clock::time_point never = clock::time_point::max();
  clock::time_point give_up = never;
  std::function<void()> wait_for_sessions = [&] {
    if (server.open_connections() == 0) return;
    if (clock::now() >= give_up) {
      server.stop_sessions(true);
      give_up = never;  // then waits for the decodes that still run
    }
    grace.expires_after(std::chrono::milliseconds(20));
    grace.async_wait([&](beast::error_code) { wait_for_sessions(); });
  };
  stop_signals.async_wait([&](beast::error_code ec, int) {
    if (ec) return;
    server.stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    server.pool->shed_waiting();
    server.stop_sessions(false);
    give_up = clock::now() + seconds(options.shutdown_grace);
    wait_for_sessions();
  });

  const int network_threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 4, 1, 4);
  std::vector<std::thread> threads;
  for (int i = 1; i < network_threads; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& t : threads) t.join();
  server.pool.reset();
}

}  // namespace vantrel::service
