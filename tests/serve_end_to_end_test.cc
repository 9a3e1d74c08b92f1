// vantrel-tool serve as a process, over loopback on a port it picked: its
// answers are batch's lines byte for byte, refusals come as JSON from the
// transport too, every request gets an access line, and SIGTERM or SIGINT
// let the request in flight finish before it exits 0.
#include <httplib.h>
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_binary.h"
#include "serve_process.h"

namespace {

using vantrel::testing::run_binary;
using vantrel::testing::serve_process;
using vantrel::testing::slurp;

const std::string kTool = VANTREL_TOOL_PATH;
const std::string kExamples = EXAMPLES_DIR;
const std::string kDict = kExamples + "/pen_dict.txt";

httplib::Client client_of(const serve_process& serve) {
  httplib::Client c("127.0.0.1", serve.port());
  c.set_read_timeout(60);
  return c;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

TEST(ServeEndToEnd, AnswersAreTheLinesBatchPrints) {
  serve_process serve({"--decoders", "1"});
  ASSERT_GT(serve.port(), 0);
  httplib::Client client = client_of(serve);
  const std::string strokes = slurp(kExamples + "/strokes.jsonl");

  const auto batch = client.Post("/v1/batch", strokes, "application/x-ndjson");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->status, 200);
  EXPECT_EQ(batch->body, run_binary({kTool, "batch", kDict, kExamples + "/strokes.jsonl"}).out);

  // Each stroke alone, with the request's "top" and "reject": the line
  // `batch --top 3 --reject 0.9` prints for a file of that one line.
  for (std::string line : lines_of(strokes)) {
    line.insert(1, "\"top\": 3, \"reject\": 0.9, ");
    const auto decoded = client.Post("/v1/decode", line, "application/json");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 200);
    EXPECT_EQ(decoded->body, run_binary({kTool, "batch", kDict, "-", "--top", "3", "--reject", "0.9"}, ".", line).out);
  }
  const std::string ru_points = [&] {
    nlohmann::json points = nlohmann::json::array();
    for (const std::string& l : lines_of(slurp(kExamples + "/pen_ru.txt"))) {
      double x, y;
      if (std::sscanf(l.c_str(), "%lf %lf", &x, &y) == 2) points.push_back({x, y});
    }
    return nlohmann::json{{"points", points}}.dump();
  }();
  const auto svg = client.Post("/v1/render", ru_points, "application/json");
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_EQ(svg->body, run_binary({kTool, "render", kDict, kExamples + "/pen_ru.txt", "-o", "-"}).out);
}

TEST(ServeEndToEnd, RefusalsAreJsonEvenWhenTheTransportRefuses) {
  serve_process serve({"--max-body", "1000"});
  httplib::Client client = client_of(serve);
  struct row {
    std::string method, path, body;
    int status;
    std::string error;
  };
  const std::vector<row> rows = {
      {"POST", "/v1/decode", std::string(5000, ' '), 413, "the body is over the limit of 1000 bytes"},
      {"POST", "/v1/decode", "{\"angles\": [", 400, "body: parse error"},
      {"GET", "/v1/decode", "", 405, "/v1/decode takes POST, not GET"},
      {"GET", "/robots.txt", "", 404, "no such path: /robots.txt"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.method + " " + r.path);
    const auto res = r.method == "GET" ? client.Get(r.path.c_str()) : client.Post(r.path, r.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, r.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    const nlohmann::json body = nlohmann::json::parse(res->body);
    EXPECT_NE(body.value("error", "").find(r.error), std::string::npos) << res->body;
  }
  const auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("vantrel_requests_total{endpoint=\"/v1/decode\",status=\"413\"} 1\n"), std::string::npos)
      << metrics->body;
  const auto healthy = client.Get("/healthz");
  ASSERT_TRUE(healthy);
  EXPECT_EQ(healthy->status, 200);

  ASSERT_EQ(serve.stop(SIGTERM), 0);
  const std::string access = serve.stderr_text();
  for (const char* line : {"POST /v1/decode 413 ", "POST /v1/decode 400 ", "GET /v1/decode 405 ", "GET /robots.txt 404 ",
                           "GET /metrics 200 "})
    EXPECT_NE(access.find(line), std::string::npos) << line << " in\n" << access;
  EXPECT_NE(access.find(" ms\n"), std::string::npos);
}

TEST(ServeEndToEnd, QuietLeavesOutTheAccessLines) {
  serve_process serve({"--quiet"});
  ASSERT_TRUE(client_of(serve).Get("/healthz"));
  ASSERT_EQ(serve.stop(SIGINT), 0);
  EXPECT_EQ(serve.stderr_text(), "");
}

// vantrel_decode_seconds_count of /metrics.
long long decodes_counted(httplib::Client& client) {
  const auto res = client.Get("/metrics");
  const std::string key = "vantrel_decode_seconds_count ";
  const std::size_t at = res ? res->body.find(key) : std::string::npos;
  return at == std::string::npos ? 0 : std::stoll(res->body.substr(at + key.size()));
}

// A batch that takes a while: the signal comes while it is decoded, and its
// answer still comes whole before the process exits 0.
TEST(ServeEndToEnd, AStopSignalLetsTheRequestInFlightFinish) {
  // valgrind runs one thread at a time, so the decoding threads can starve
  // the request that watches for the batch to be in flight until it ends.
  if (vantrel::testing::under_valgrind()) GTEST_SKIP() << "needs threads that run at once";
  std::string slow;
  for (int line = 0; line < 60; ++line) {
    slow += "{\"angles\": [0";
    for (int i = 0; i < 3000; ++i) slow += i < 1500 ? ",0" : ",1.6";
    slow += "]}\n";
  }
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    serve_process serve({"--max-body", "10000000", "--max-points", "100000", "--request-timeout", "600",
                         "--shutdown-grace", "600", "--quiet"});
    httplib::Client client = client_of(serve);
    auto answer = std::async(std::launch::async, [&] { return client.Post("/v1/batch", slow, "application/x-ndjson"); });
    // In flight once its first line is decoded: the decode count says so.
    httplib::Client watcher = client_of(serve);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (decodes_counted(watcher) == 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the batch was too quick to test";
    EXPECT_EQ(serve.stop(signal), 0);
    const auto res = answer.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(lines_of(res->body).size(), 60u);
  }
}

// A port in use is refused naming the cause and the way out.
TEST(ServeEndToEnd, APortInUseIsAnError) {
  serve_process first;
  const vantrel::testing::run_result second =
      run_binary({kTool, "serve", kDict, "--port", std::to_string(first.port())});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "vantrel-tool: cannot listen on 127.0.0.1 port " + std::to_string(first.port()) +
                            ": address already in use; stop the program that listens there, or give another port "
                            "(--port 0 picks a free one)\n");
}

}  // namespace

// A scratch directory for a store, removed at the end.
struct store_dir {
  std::string path;
  store_dir() {
    char name[] = "/tmp/vantrel-serve-store-XXXXXX";
    path = mkdtemp(name);
  }
  ~store_dir() { std::filesystem::remove_all(path); }
  std::string file() const { return path + "/examples.db"; }
};

// Over the wire: examples kept across a restart, exported in chunks, and
// the file held against a second server.
TEST(ServeWithAStore, KeepsExamplesAcrossARestartAndHoldsItsFile) {
  const store_dir dir;
  const std::string example = R"({"word": "RU", "angles": [0.1, 0.0, -0.1, 1.5, 1.6, 1.7]})";
  {
    serve_process serve({"--store", dir.file(), "--quiet"});
    ASSERT_GT(serve.port(), 0);
    httplib::Client client = client_of(serve);
    for (int i = 1; i <= 501; ++i) {  // more than one part of the export
      const auto added = client.Post("/v1/examples", example, "application/json");
      ASSERT_TRUE(added);
      ASSERT_EQ(added->status, 201);
      ASSERT_EQ(added->body, "{\"id\":" + std::to_string(i) + "}\n");
    }
    ASSERT_EQ(client.Delete("/v1/examples/7")->status, 200);
    const auto foreign = client.Post("/v1/examples", {{"Origin", "http://elsewhere.example"}}, example, "application/json");
    EXPECT_EQ(foreign->status, 403);

    const vantrel::testing::run_result second = run_binary({kTool, "serve", kDict, "--port", "0", "--store", dir.file()});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "vantrel-tool: " + dir.file() + ": the store is in use by another server\n");
    EXPECT_EQ(serve.stop(SIGTERM), 0);
  }
  serve_process again({"--store", dir.file(), "--quiet"});
  httplib::Client client = client_of(again);
  const auto all = client.Get("/v1/examples");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->status, 200);
  EXPECT_EQ(all->get_header_value("Transfer-Encoding"), "chunked");
  const std::vector<std::string> lines = lines_of(all->body);
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines[6], R"({"id":8,"word":"RU","angles":[0.1,0.0,-0.1,1.5,1.6,1.7]})");
  EXPECT_EQ(nlohmann::json::parse(client.Get("/v1/info")->body)["store"]["examples"], 500);
}

TEST(ServeWithAStore, WritesNeedTheTokenBeyondTheLoopback) {
  const store_dir dir;
  const vantrel::testing::run_result open =
      run_binary({kTool, "serve", kDict, "--host", "0.0.0.0", "--port", "0", "--store", dir.file()});
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.err, "vantrel-tool: --store on 0.0.0.0, beyond the loopback, needs --token-file\n");

  const std::string token = dir.path + "/token";
  std::FILE* f = std::fopen(token.c_str(), "w");
  std::fputs("s3cret\n", f);
  std::fclose(f);
  serve_process serve({"--store", dir.file(), "--token-file", token, "--quiet"});
  httplib::Client client = client_of(serve);
  const std::string example = R"({"word": "U", "angles": [1.5, 1.6]})";
  EXPECT_EQ(client.Post("/v1/examples", example, "application/json")->status, 401);
  EXPECT_EQ(client.Post("/v1/examples", {{"Authorization", "Bearer s3cret"}}, example, "application/json")->status, 201);
}
