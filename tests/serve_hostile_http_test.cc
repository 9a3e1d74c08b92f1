// vantrel-tool serve against clients that do not play fair, over raw
// sockets on loopback: malformed and ambiguous requests, pipelining, a
// half-closed connection, slow and idle connections, more work than the
// decoders take, clients that reset, and a stop signal in the middle.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"
#include "serve_process.h"

namespace {

using vantrel::testing::serve_process;
using namespace std::chrono_literals;

// One TCP connection, written and read as bytes.
class raw_connection {
 public:
  explicit raw_connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const timeval wait{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~raw_connection() {
    if (fd_ >= 0) close(fd_);
  }
  raw_connection(const raw_connection&) = delete;
  raw_connection& operator=(const raw_connection&) = delete;

  bool connected() const { return connected_; }
  // False once the server has closed (or reset) the connection.
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void shut_sending() { shutdown(fd_, SHUT_WR); }
  // Closes with a reset rather than an orderly end.
  void reset() {
    const linger now{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd_);
    fd_ = -1;
  }
  // Everything until the server closes the connection.
  std::string read_to_end() {
    std::string out;
    char chunk[65536];
    for (ssize_t n; (n = recv(fd_, chunk, sizeof chunk, 0)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
    return out;
  }
  // What has come within `wait`.
  std::string read_for(std::chrono::milliseconds wait) {
    const timeval t{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    std::string out;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) out.append(chunk, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The status lines of the answers in `bytes`, in order.
std::vector<std::string> status_lines(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::size_t at = 0; (at = bytes.find("HTTP/1.1 ", at)) != std::string::npos; at += 9)
    if (at == 0 || bytes[at - 1] == '\n') out.push_back(bytes.substr(at, bytes.find("\r\n", at) - at));
  return out;
}

// The first status line of an answer, or "(no answer)".
std::string first_status_line(const std::string& bytes) {
  const std::vector<std::string> lines = status_lines(bytes);
  return lines.empty() ? "(no answer)" : lines.front();
}

std::string get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}
std::string post(const std::string& path, const std::string& body, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extra + "\r\n" + body;
}

const std::string kStroke = R"({"angles": [0.1, 0.0, -0.1, 0.05, 0.0, 1.5, 1.6, 1.7, 1.55, 1.6]})";

// A batch that keeps one decoder busy for a while: `lines` long strokes.
std::string slow_batch(int lines) {
  std::string body;
  for (int line = 0; line < lines; ++line) {
    body += "{\"angles\": [0";
    for (int i = 0; i < 3000; ++i) body += i < 1500 ? ",0" : ",1.6";
    body += "]}\n";
  }
  return body;
}

// One stroke that keeps a decoder busy for seconds unless it is cancelled.
std::string long_stroke() {
  std::string body = "{\"angles\": [0";
  for (int i = 0; i < 1000000; ++i) body += i < 500000 ? ",0" : ",1.6";
  return body + "]}";
}

// One request on a connection of its own: the whole answer.
std::string round_trip(int port, const std::string& request) {
  raw_connection c(port);
  c.send(request);
  return c.read_to_end();
}

TEST(ServeHostileHttp, MalformedAmbiguousAndForeignRequestsGetTheirStatus) {
  // The example dictionary's index has 50 nodes: 20 samples at most.
  serve_process serve({"--max-body", "1000", "--max-work", "1000"});
  std::string thirty_angles = "{\"angles\": [0";
  for (int i = 1; i < 30; ++i) thirty_angles += ", 0";
  thirty_angles += "]}";
  ASSERT_GT(serve.port(), 0);
  const std::string host = "Host: 127.0.0.1\r\n";
  std::string many_fields;
  for (int i = 0; i < 200; ++i) many_fields += "X-F" + std::to_string(i) + ": 1\r\n";
  struct row {
    const char* what;
    std::string request;
    const char* status;
    bool closes = true;  // a refusal by the transport ends the connection
  };
  const std::vector<row> rows = {
      {"two lengths", "POST /v1/decode HTTP/1.1\r\n" + host + "Content-Length: 66\r\nContent-Length: 5\r\n\r\n" + kStroke,
       "HTTP/1.1 400 Bad Request"},
      {"a length that is no number", "POST /v1/decode HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n" + kStroke,
       "HTTP/1.1 400 Bad Request"},
      {"a negative length", "POST /v1/decode HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n" + kStroke,
       "HTTP/1.1 400 Bad Request"},
      {"a chunked body over the limit",
       "POST /v1/decode HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n7d0\r\n" + std::string(2000, ' ') +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"a compressed body", post("/v1/decode", std::string(20, '\x1f'), "Content-Encoding: gzip\r\n"),
       "HTTP/1.1 415 Unsupported Media Type"},
      {"an unknown coding", post("/v1/decode", kStroke, "Content-Encoding: zstd-ish\r\n"),
       "HTTP/1.1 415 Unsupported Media Type"},
      {"too many header fields", get("/healthz", many_fields), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"too large a header", get("/healthz", "X-Big: " + std::string(20000, 'a') + "\r\n"),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"TRACE", "TRACE / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 501 Not Implemented"},
      {"CONNECT", "CONNECT example.com:443 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 501 Not Implemented"},
      {"an unknown method", "BREW /healthz HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 501 Not Implemented"},
      {"a version not served", "GET /healthz HTTP/9.9\r\n" + host + "\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
      {"no Host", "GET /healthz HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a foreign Host", "GET /healthz HTTP/1.1\r\nHost: rebound.example\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {"a foreign host in the target", "GET http://rebound.example/healthz HTTP/1.1\r\n" + host + "\r\n",
       "HTTP/1.1 421 Misdirected Request"},
      {"a foreign Origin", post("/v1/decode", kStroke, "Origin: http://evil.example\r\nContent-Type: text/plain\r\n"),
       "HTTP/1.1 403 Forbidden"},
      {"a POST with neither length nor chunks", "POST /v1/decode HTTP/1.1\r\n" + host + "\r\n",
       "HTTP/1.1 400 Bad Request", false},
      {"more work than --max-work", post("/v1/decode", thirty_angles), "HTTP/1.1 413 Payload Too Large", false},
      {"an absolute target", "GET http://127.0.0.1/healthz HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK"},
      {"an HTTP/1.0 request without Host", "GET /healthz HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
      {"the page's own Origin", post("/v1/decode", kStroke, "Origin: http://localhost:8080\r\n"), "HTTP/1.1 200 OK"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string answer = round_trip(serve.port(), r.request + get("/healthz", "Connection: close\r\n"));
    const std::vector<std::string> statuses = status_lines(answer);
    ASSERT_FALSE(statuses.empty()) << answer;
    EXPECT_EQ(statuses.front(), r.status);
    if (statuses.front() != "HTTP/1.1 200 OK") {
      EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos) << answer;
      EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << answer;
      EXPECT_EQ(statuses.size(), r.closes ? 1u : 2u) << answer;
    }
  }
}

TEST(ServeHostileHttp, ThePageComesWithHeadersThatKeepOtherSitesOut) {
  serve_process serve;
  const std::string answer = round_trip(serve.port(), get("/", "Connection: close\r\n"));
  EXPECT_EQ(first_status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Content-Security-Policy: default-src 'self';"), std::string::npos) << answer;
  EXPECT_NE(answer.find("frame-ancestors 'none'"), std::string::npos) << answer;
}

TEST(ServeHostileHttp, PipelinedRequestsAreAnsweredInOrderAndAHalfCloseStillGetsItsAnswer) {
  serve_process serve;
  raw_connection pipelined(serve.port());
  pipelined.send(get("/healthz") + post("/v1/decode", kStroke) + get("/v1/info", "Connection: close\r\n"));
  const std::string answers = pipelined.read_to_end();
  EXPECT_EQ(status_lines(answers), (std::vector<std::string>{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.1 200 OK"}));
  const std::size_t health = answers.find("{\"status\":\"ok\"}"), word = answers.find("\"word\":\"^RU$\""),
                    words = answers.find("\"words\":[");
  EXPECT_LT(health, word);
  EXPECT_LT(word, words);
  EXPECT_NE(words, std::string::npos) << answers;

  raw_connection half_closed(serve.port());
  half_closed.send(post("/v1/decode", kStroke));
  half_closed.shut_sending();
  const std::string answer = half_closed.read_to_end();
  EXPECT_EQ(status_lines(answer), std::vector<std::string>{"HTTP/1.1 200 OK"});
  EXPECT_NE(answer.find("\"word\":\"^RU$\""), std::string::npos) << answer;
}

// A client that sends its header a line at a time, slower than the header
// deadline allows, is answered 408 and closed, and is no one else's delay.
TEST(ServeHostileHttp, ASlowHeaderIsCutOffAtItsDeadlineWhileOthersAreServed) {
  if (vantrel::testing::under_valgrind()) GTEST_SKIP() << "takes seconds by design";
  serve_process serve({"--header-timeout", "1"});
  std::vector<std::unique_ptr<raw_connection>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<raw_connection>(serve.port()));
    slow.back()->send("POST /v1/decode HTTP/1.1\r\n");
  }
  bool cut_off = false;
  for (int line = 0; line < 30 && !cut_off; ++line) {
    std::this_thread::sleep_for(100ms);
    for (auto& c : slow) cut_off = !c->send("X-Slow: " + std::to_string(line) + "\r\n") || cut_off;
    // Served in the meantime, slow connections or not.
    const std::string answer = round_trip(serve.port(), post("/v1/decode", kStroke, "Connection: close\r\n"));
    ASSERT_EQ(status_lines(answer), std::vector<std::string>{"HTTP/1.1 200 OK"}) << answer;
  }
  const std::string refused = slow.front()->read_to_end();
  EXPECT_NE(refused.find("HTTP/1.1 408 Request Timeout"), std::string::npos) << refused;
}

// --max-connections 4: four idle keep-alive connections make room for a
// fifth, but four that are busy mid-request turn the fifth away with 503.
TEST(ServeHostileHttp, IdleConnectionsMakeRoomAndBusyOnesRefuseTheNext) {
  serve_process serve({"--max-connections", "4", "--header-timeout", "30", "--read-timeout", "30"});
  {
    std::vector<std::unique_ptr<raw_connection>> idle;
    for (int i = 0; i < 4; ++i) {
      idle.push_back(std::make_unique<raw_connection>(serve.port()));
      idle.back()->send(get("/healthz"));
      ASSERT_EQ(status_lines(idle.back()->read_for(10000ms)), std::vector<std::string>{"HTTP/1.1 200 OK"});
    }
    const std::string answer = round_trip(serve.port(), get("/healthz", "Connection: close\r\n"));
    EXPECT_EQ(status_lines(answer), std::vector<std::string>{"HTTP/1.1 200 OK"}) << answer;
    EXPECT_EQ(idle.front()->read_to_end(), "");  // the oldest idle one was closed for it
  }
  std::this_thread::sleep_for(200ms);  // the closed ones are gone
  std::vector<std::unique_ptr<raw_connection>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<raw_connection>(serve.port()));
    busy.back()->send("POST /v1/decode HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  std::this_thread::sleep_for(200ms);
  const std::string answer = round_trip(serve.port(), get("/healthz"));
  EXPECT_EQ(status_lines(answer), std::vector<std::string>{"HTTP/1.1 503 Service Unavailable"}) << answer;
  EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos) << answer;
}

long long metric(int port, const std::string& name) {
  const std::string text = round_trip(port, get("/metrics", "Connection: close\r\n"));
  const std::size_t at = text.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + name.size() + 2));
}

// One decoder, a queue of one: a third costly request is shed at once, the
// health check never waits, the decodes past their deadline are answered
// 504 and stopped inside the decoder (the decode count says that neither
// ran to its end), and each is counted.
TEST(ServeHostileHttp, OverloadIsShedDeadlinesCancelAndHealthStaysQuick) {
  if (vantrel::testing::under_valgrind()) GTEST_SKIP() << "decodes too slowly to keep the decoder busy";
  const std::vector<std::string> limits = {"--max-body", "100000000", "--max-points", "10000000"};
  std::vector<std::string> options = {"--decoders", "1", "--queue", "1", "--request-timeout", "1"};
  options.insert(options.end(), limits.begin(), limits.end());
  serve_process serve(options);
  const std::string costly = post("/v1/decode", long_stroke(), "Connection: close\r\n");
  raw_connection running(serve.port()), queued(serve.port());
  running.send(costly);
  std::this_thread::sleep_for(300ms);  // read whole, then decoding
  queued.send(costly);
  std::this_thread::sleep_for(300ms);  // read whole, then waiting
  const std::string shed = round_trip(serve.port(), costly);
  EXPECT_EQ(first_status_line(shed), "HTTP/1.1 503 Service Unavailable") << shed;
  EXPECT_NE(shed.find("Retry-After: 1\r\n"), std::string::npos) << shed;
  EXPECT_EQ(first_status_line(round_trip(serve.port(), get("/healthz", "Connection: close\r\n"))), "HTTP/1.1 200 OK");

  EXPECT_EQ(first_status_line(running.read_to_end()), "HTTP/1.1 504 Gateway Timeout");
  EXPECT_EQ(first_status_line(queued.read_to_end()), "HTTP/1.1 504 Gateway Timeout");
  // A slow build may still be reading the long bodies: a 503 until then.
  std::string next;
  for (int tries = 0; tries < 600; ++tries) {
    next = first_status_line(round_trip(serve.port(), post("/v1/decode", kStroke, "Connection: close\r\n")));
    if (next != "HTTP/1.1 503 Service Unavailable") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(next, "HTTP/1.1 200 OK");
  EXPECT_EQ(metric(serve.port(), "vantrel_decode_seconds_count"), 1);
  EXPECT_GE(metric(serve.port(), "vantrel_shed_total"), 1);
  EXPECT_EQ(metric(serve.port(), "vantrel_timed_out_total"), 2);
}

TEST(ServeHostileHttp, AClientThatResetsCancelsItsDecode) {
  if (vantrel::testing::under_valgrind()) GTEST_SKIP() << "decodes too slowly to keep the decoder busy";
  serve_process serve({"--decoders", "1", "--request-timeout", "60", "--max-body", "100000000", "--max-points",
                       "10000000"});
  {
    raw_connection gone(serve.port());
    gone.send(post("/v1/decode", long_stroke()));
    std::this_thread::sleep_for(300ms);
    gone.reset();
  }
  const std::string answer = round_trip(serve.port(), post("/v1/decode", kStroke, "Connection: close\r\n"));
  EXPECT_EQ(first_status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(metric(serve.port(), "vantrel_decode_seconds_count"), 1);  // the long one never finished
  EXPECT_EQ(metric(serve.port(), "vantrel_cancelled_total"), 1);
  EXPECT_EQ(metric(serve.port(), "vantrel_timed_out_total"), 0);
}

// SIGTERM with one batch decoding, one queued and a client that keeps
// sending its header: the queued one is answered 503 with Connection:
// close at once, the slow one is cut off when the grace ends, and the
// process exits 0.
TEST(ServeHostileHttp, AStopSignalShedsTheQueueAndEndsWithinTheGrace) {
  if (vantrel::testing::under_valgrind()) GTEST_SKIP() << "decodes too slowly to keep the decoder busy";
  serve_process serve({"--decoders", "1", "--shutdown-grace", "20", "--header-timeout", "60", "--read-timeout", "60",
                       "--request-timeout", "60", "--max-body", "100000000", "--max-points", "100000", "--quiet"});
  const std::string batch = post("/v1/batch", slow_batch(60));
  raw_connection running(serve.port()), queued(serve.port()), slow(serve.port());
  running.send(batch);
  std::this_thread::sleep_for(100ms);
  queued.send(batch);
  slow.send("POST /v1/decode HTTP/1.1\r\n");
  std::this_thread::sleep_for(100ms);
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < 600 && slow.send("X-Slow: 1\r\n"); ++i) std::this_thread::sleep_for(100ms);
  });
  EXPECT_EQ(serve.stop(SIGTERM), 0);
  const std::string shed = queued.read_to_end();
  EXPECT_EQ(first_status_line(shed), "HTTP/1.1 503 Service Unavailable") << shed;
  EXPECT_NE(shed.find("Connection: close\r\n"), std::string::npos) << shed;
  const std::string finished = running.read_to_end();
  EXPECT_EQ(first_status_line(finished), "HTTP/1.1 200 OK");
  EXPECT_NE(finished.find("Connection: close\r\n"), std::string::npos);
  sender.get();  // ends once the server has closed the slow connection
}

}  // namespace
