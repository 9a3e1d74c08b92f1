// Load on `vantrel-tool serve` for bench/serve_hostile_load.sh, each
// connection on a thread of its own, Beast reading and writing the HTTP.
//
//   serve_load_client PORT BODIES EXPECTED SECONDS CONNECTIONS SLOW IDLE SERVER_PID
//
// CONNECTIONS keep-alive connections POST /v1/decode in a loop, the bodies
// of BODIES in turn, and check every 200 against EXPECTED (batch's line for
// the same stroke, by its id). A 503 is an answer too: that connection waits
// its Retry-After before the next request, and a request on a keep-alive
// connection the server has closed is sent again on a new one. Beside them one connection asks
// GET /healthz every 50 ms; SLOW connections send a header line every 3 s
// (opened again when cut off); IDLE connections ask once and then stay
// open doing nothing (opened again when closed). The server's RSS is read
// from /proc every half second. Prints one JSON object.
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string id_of(const std::string& line) {
  static const std::regex id("\"id\":(\\d+)");
  std::smatch m;
  return std::regex_search(line, m, id) ? m[1].str() : "";
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p / 100 * values.size()))];
}

struct load {
  unsigned short port;
  std::vector<std::string> bodies;
  std::map<std::string, std::string> expected;  // id: batch's line, numbered 1
  clock_type::time_point stop_at;

  std::atomic<std::size_t> next_body{0};
  std::mutex mutex;
  std::vector<double> ok_seconds, health_seconds, longest_wait;
  std::map<std::string, long long> counts{{"200", 0}, {"503", 0}, {"504", 0}, {"wrong", 0}, {"errors", 0}, {"other", 0}, {"retried", 0}};

  bool running() const { return clock_type::now() < stop_at; }
  void count(const std::string& what, double seconds = -1) {
    const std::lock_guard lock(mutex);
    ++counts[what];
    if (seconds >= 0) ok_seconds.push_back(seconds);
  }
};

struct connection {
  explicit connection(asio::io_context& io) : io(io), socket(io) {}
  asio::io_context& io;
  tcp::socket socket;
  beast::flat_buffer buffer;
  bool open = false;

  void connect(unsigned short port) {
    socket = tcp::socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    socket.set_option(tcp::no_delay(true));
    buffer.clear();
    open = true;
  }
  void close() {
    beast::error_code ignored;
    socket.close(ignored);
    open = false;
  }
};

// One request and its answer; throws when the connection fails.
http::response<http::string_body> post_decode(connection& c, const std::string& body) {
  http::request<http::string_body> req{http::verb::post, "/v1/decode", 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  http::write(c.socket, req);
  http::response<http::string_body> res;
  http::read(c.socket, c.buffer, res);
  return res;
}

void decoding_connection(load& l) {
  asio::io_context io;
  connection c(io);
  double longest = 0;
  bool reused = false;  // the connection has carried a request before
  while (l.running()) {
    const std::string& body = l.bodies[l.next_body++ % l.bodies.size()];
    const auto start = clock_type::now();
    try {
      if (!c.open) {
        c.connect(l.port);
        reused = false;
      }
      http::response<http::string_body> res;
      try {
        res = post_decode(c, body);
      } catch (const std::exception&) {
        // A keep-alive connection the server closed while it waited: sent
        // again on a new one, as HTTP clients do. The wait goes on counting.
        if (!reused) throw;
        l.count("retried");
        c.close();
        c.connect(l.port);
        res = post_decode(c, body);
      }
      reused = true;
      const double waited = seconds_since(start);
      longest = std::max(longest, waited);
      const int status = res.result_int();
      if (status == 200) {
        const auto it = l.expected.find(id_of(body));
        l.count(it != l.expected.end() && it->second == res.body() ? "200" : "wrong", waited);
      } else if (status == 503 || status == 504) {
        l.count(std::to_string(status));
      } else {
        l.count("other");
      }
      if (!res.keep_alive()) c.close();
      if (status == 503) {
        const auto retry_after = res[http::field::retry_after];
        std::this_thread::sleep_for(std::chrono::seconds(retry_after.empty() ? 1 : std::stoi(std::string(retry_after))));
      }
    } catch (const std::exception&) {
      longest = std::max(longest, seconds_since(start));
      l.count("errors");
      c.close();
    }
  }
  c.close();
  const std::lock_guard lock(l.mutex);
  l.longest_wait.push_back(longest);
}

void health_connection(load& l) {
  asio::io_context io;
  connection c(io);
  while (l.running()) {
    const auto start = clock_type::now();
    try {
      if (!c.open) c.connect(l.port);
      http::request<http::empty_body> req{http::verb::get, "/healthz", 11};
      req.set(http::field::host, "127.0.0.1");
      http::write(c.socket, req);
      http::response<http::string_body> res;
      http::read(c.socket, c.buffer, res);
    } catch (const std::exception&) {
      c.close();
    }
    {
      const std::lock_guard lock(l.mutex);
      l.health_seconds.push_back(seconds_since(start));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Slow: a header line every 3 s, started again when the server cuts it off.
// Idle: one request, then nothing, opened again once the server closes it.
void hostile_connections(load& l, int slow, int idle) {
  asio::io_context io;
  std::vector<connection> slow_ones, idle_ones;
  for (int i = 0; i < slow; ++i) slow_ones.emplace_back(io);
  for (int i = 0; i < idle; ++i) idle_ones.emplace_back(io);
  int line = 0;
  auto last_slow = clock_type::now() - std::chrono::seconds(3);
  while (l.running()) {
    if (seconds_since(last_slow) >= 3) {
      last_slow = clock_type::now();
      for (connection& c : slow_ones) {
        beast::error_code ec;
        if (!c.open) {
          try {
            c.connect(l.port);
          } catch (const std::exception&) {
            continue;
          }
          asio::write(c.socket, asio::buffer(std::string("POST /v1/decode HTTP/1.1\r\nHost: 127.0.0.1\r\n")), ec);
        } else {
          asio::write(c.socket, asio::buffer("X-Slow-" + std::to_string(line) + ": 1\r\n"), ec);
        }
        if (ec) c.close();
      }
      ++line;
    }
    for (connection& c : idle_ones) {
      beast::error_code ec;
      if (c.open && c.socket.available(ec) > 0) {  // the first answer, or the end
        char scratch[4096];
        const std::size_t n = c.socket.read_some(asio::buffer(scratch), ec);
        if (ec == asio::error::eof || (!ec && n == 0)) c.close();
      } else if (c.open) {
        // A closed connection shows as readable with nothing to read.
        char byte;
        const ssize_t n = ::recv(c.socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) c.close();
      }
      if (!c.open) {
        try {
          c.connect(l.port);
          asio::write(c.socket, asio::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), ec);
        } catch (const std::exception&) {
          c.close();
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

void watch_rss(load& l, int pid, long& peak_kb) {
  while (l.running()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) peak_kb = std::max(peak_kb, std::stol(line.substr(6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::cerr << "usage: serve_load_client PORT BODIES EXPECTED SECONDS CONNECTIONS SLOW IDLE SERVER_PID\n";
    return 2;
  }
  load l;
  l.port = static_cast<unsigned short>(std::stoi(argv[1]));
  l.bodies = read_lines(argv[2]);
  static const std::regex numbered("^\\{\"line\":\\d+,");
  for (const std::string& line : read_lines(argv[3]))
    l.expected[id_of(line)] = std::regex_replace(line, numbered, "{\"line\":1,", std::regex_constants::format_first_only) + "\n";
  const double seconds = std::stod(argv[4]);
  const int connections = std::stoi(argv[5]), slow = std::stoi(argv[6]), idle = std::stoi(argv[7]);
  const int pid = std::stoi(argv[8]);
  const auto started = clock_type::now();
  l.stop_at = started + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));

  long peak_kb = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) threads.emplace_back(decoding_connection, std::ref(l));
  threads.emplace_back(health_connection, std::ref(l));
  threads.emplace_back(hostile_connections, std::ref(l), slow, idle);
  threads.emplace_back(watch_rss, std::ref(l), pid, std::ref(peak_kb));
  for (std::thread& t : threads) t.join();
  const double elapsed = seconds_since(started);

  const auto ms = [](double s) { return std::round(s * 10000) / 10; };
  std::cout << "{\"connections\": " << connections << ", \"slow\": " << slow << ", \"idle\": " << idle
            << ", \"seconds\": " << std::round(elapsed * 10) / 10 << ", \"answers\": {";
  bool first = true;
  for (const auto& [what, n] : l.counts) {
    std::cout << (first ? "" : ", ") << "\"" << what << "\": " << n;
    first = false;
  }
  std::cout << "}, \"ok_per_second\": " << std::round(l.counts["200"] / elapsed * 10) / 10
            << ", \"longest_wait_ms\": {\"max\": " << ms(percentile(l.longest_wait, 100))
            << ", \"p50\": " << ms(percentile(l.longest_wait, 50)) << "}, \"ok_ms\": {\"p50\": "
            << ms(percentile(l.ok_seconds, 50)) << ", \"p99\": " << ms(percentile(l.ok_seconds, 99))
            << "}, \"healthz_ms\": {\"p50\": " << ms(percentile(l.health_seconds, 50))
            << ", \"p99\": " << ms(percentile(l.health_seconds, 99))
            << ", \"max\": " << ms(percentile(l.health_seconds, 100)) << "}, \"peak_rss_mb\": "
            << std::round(peak_kb / 102.4) / 10 << "}\n";
  return 0;
}
