/*
 * Tests the handler without a network: requests are built as plain structs, passed to handle, and
 * the answer's status, content type and body are compared. One fixture builds a small dictionary,
 * a decoder and a handler with low limits afresh for each test, so the counters start from zero
 * each time. The tests cover errors, single decodes, live guesses, batches, page files, metrics,
 * cancellation and many threads at once. JSON bodies are parsed before they are compared, so most
 * checks do not depend on the layout of the text.
 */
#include "vantrel/service/request_handler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "vantrel/input_files.h"
#include "vantrel/toolkit/stroke_input.h"
#include "web_assets.h"

namespace vantrel::service {
namespace {

using json = nlohmann::json;

std::string examples(const std::string& name) { return std::string(VANTREL_EXAMPLES) + "/" + name; }

// pen_ru.txt as a JSON stroke: drawn right, then up.
std::string pen_ru_points() {
  // Read through the toolkit's own parser and written out again as [x, y] pairs, so the request
  // holds the same points as the example file.
  const tool::stroke_record r = tool::parse_stroke(tool::read_input(examples("pen_ru.txt")), tool::input_format::points, "pen_ru.txt");
  json points = json::array();
  for (const tool::point& p : r.shape.points) points.push_back({p.x, p.y});
  return points.dump();
}

// The members are built in the order they are declared, and each needs the one before: the decoder
// reads the dictionary, and the handler keeps a pointer to the decoder without owning it.
// Destruction runs the other way, so do not reorder them.
class RequestHandlerTest : public ::testing::Test {
 protected:
  RequestHandlerTest()
      : dict_(read_dictionary(examples("pen_dict.txt").c_str())),
        dec_(dict_.get()),
        handler_(dec_, {{"^R$", "^U$"}, "fnv1a64:0"}, {}, {.max_body = 4096, .max_points = 100}) {}

  response post(const std::string& path, const std::string& body) { return handler_.handle({"POST", path, body}); }
  response get(const std::string& path) { return handler_.handle({"GET", path, ""}); }

  word_list dict_;
  decoder dec_;
  request_handler handler_;
};

TEST_F(RequestHandlerTest, RefusesBadRequestsWithAStatusAndAMessage) {
  // 101 points is one over the fixture's limit of 100. Written out they take well under 4096
  // bytes, so the 413 comes from the count of points and not from the size of the body.
  const std::string many_points = [] {
    json points = json::array();
    for (int i = 0; i < 101; ++i) points.push_back({i, 0});
    return json{{"points", points}}.dump();
  }();
  struct row {
    std::string method, path, body;
    int status;
    std::string error;
  };
  // The last column needs to be just a part of the message, so rows can leave out wording that
  // comes from the JSON library. The 4097 spaces are not JSON either; the row expects 413, which
  // shows that the size is checked before parsing.
  const std::vector<row> rows = {
      {"POST", "/v1/decode", "{\"points\": [[0, 0], [1", 400, "body: parse error at column 23"},
      {"POST", "/v1/decode", "", 400, "body: parse error"},
      {"POST", "/v1/decode", "[1, 2]", 400, "body: expected a JSON object"},
      {"POST", "/v1/decode", "{\"angles\": []}", 400, "body: the stroke has no angles"},
      {"POST", "/v1/decode", "{\"points\": [[0, 0], [0, 0]]}", 400, "body: "},
      {"POST", "/v1/decode", "{\"angles\": [1], \"points\": [[0, 0], [1, 1]]}", 400, "exactly one of"},
      {"POST", "/v1/decode", "{\"angles\": [1], \"top\": -1}", 400, "body: \"top\" must be a whole number from 0 to 1000000, got -1"},
      {"POST", "/v1/decode", "{\"angles\": [1], \"top\": 1.5}", 400, "\"top\" must be a whole number from 0 to 1000000, got 1.5"},
      {"POST", "/v1/decode", "{\"angles\": [1], \"reject\": 2}", 400, "body: \"reject\" must be a number from 0 to 1, got 2"},
      {"POST", "/v1/decode", "{\"angles\": [1], \"reject\": \"x\"}", 400, "\"reject\" must be a number from 0 to 1, got \"x\""},
      {"POST", "/v1/live", "{\"points\": [[0, 0], [0, 0]]}", 400, "body: "},
      {"POST", "/v1/live", "{\"angles\": [1e999]}", 400, "body: "},
      {"POST", "/v1/render", "{\"angles\": \"x\"}", 400, "body: \"angles\" must be an array"},
      {"POST", "/v1/decode", many_points, 413, "body: the stroke has 101 points, more than 100"},
      {"POST", "/v1/live", many_points, 413, "body: the stroke has 101 points, more than 100"},
      {"POST", "/v1/decode", std::string(4097, ' '), 413, "the body holds 4097 bytes, over the limit of 4096"},
      {"GET", "/v1/nothing", "", 404, "no such path: /v1/nothing"},
      {"GET", "/\x89x", "", 404, "no such path: /"},  // not UTF-8: replaced, still JSON
      {"POST", "/v1/decode", "{\"id\": \"\xff\", \"angles\": [1]}", 400, "body: "},
      {"POST", "/", "", 405, "/ takes GET, not POST"},
      {"GET", "/v1/decode", "", 405, "/v1/decode takes POST, not GET"},
      {"DELETE", "/v1/info", "", 405, "/v1/info takes GET, not DELETE"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.method + " " + r.path + " " + r.body.substr(0, 60));
    const response out = handler_.handle({r.method, r.path, r.body});
    EXPECT_EQ(out.status, r.status);
    EXPECT_EQ(out.content_type, "application/json");
    // Parsing is itself a check: it throws if a bad byte from the path or the body was copied into
    // the message as it stood.
    const json body = json::parse(out.body);
    // An assertion that stops the test, because reading "error" as a string below would throw if
    // it were missing.
    ASSERT_TRUE(body.contains("error"));
    EXPECT_NE(body["error"].get<std::string>().find(r.error), std::string::npos) << body["error"];
  }
  // A 405 must also say which methods would do.
  EXPECT_EQ(get("/v1/decode").allow, "POST");
}

TEST_F(RequestHandlerTest, DecodeAnswersWithTheLineBatchPrints) {
  // All three optional members at once; each must show up again in the line that comes back.
  const response out = post("/v1/decode", "{\"id\": \"ru\", \"points\": " + pen_ru_points() + ", \"top\": 2, \"reject\": 0.5}");
  ASSERT_EQ(out.status, 200) << out.body;
  ASSERT_EQ(out.body.back(), '\n');
  const json line = json::parse(out.body);
  EXPECT_EQ(line["line"], 1);
  EXPECT_EQ(line["id"], "ru");
  EXPECT_EQ(line["word"], "^RU$");
  EXPECT_EQ(line["top"].size(), 2u);
  EXPECT_EQ(line["top"][0]["word"], "^RU$");
  EXPECT_EQ(line["rejected"], false);
  EXPECT_EQ(line["labels"].get<std::string>().size(), 47u);  // resampled to 48 points: 47 angles

  // Angles are decoded as given, without resampling. The first five lie near 0, to the right, and
  // the last five near 1.6, about a quarter turn, so the word is again R then U. The members not
  // asked for must be absent, not null.
  const json bare = json::parse(post("/v1/decode", "{\"angles\": [0.1, 0.0, -0.1, 0.05, 0.0, 1.5, 1.6, 1.7, 1.55, 1.6]}").body);
  EXPECT_FALSE(bare.contains("id"));
  EXPECT_FALSE(bare.contains("top"));
  EXPECT_FALSE(bare.contains("rejected"));
  EXPECT_EQ(bare["word"], "^RU$");
}

TEST_F(RequestHandlerTest, LiveGuessesFollowTheStrokeSoFar) {
  // A "top" of 0 asks for every guess. Only then must the probabilities add up to 1; a shortened
  // list would fall short.
  const json all = json::parse(post("/v1/live", "{\"points\": [[0, 0], [10, 0], [20, 1]], \"top\": 0}").body);
  ASSERT_EQ(all["guesses"].size(), 10u);
  double sum = 0;
  for (const json& g : all["guesses"]) sum += g["probability"].get<double>();
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_EQ(all["guesses"][0]["word"].get<std::string>().substr(0, 2), "^R");
  EXPECT_EQ(all["guesses"][0]["letter"], 1);
  // The same stroke without "top" falls back to the endpoint's default of three.
  const json three = json::parse(post("/v1/live", "{\"points\": [[0, 0], [10, 0], [20, 1]]}").body);
  EXPECT_EQ(three["guesses"].size(), 3u);
}

// The second line is blank and the third is cut off. The blank one gets no answer but still
// counts, so the three answers carry the numbers 1, 3 and 4, and the error names body:3.
TEST_F(RequestHandlerTest, BatchDecodesEveryLineInOrderAndReportsBadOnesInPlace) {
  const std::string body =
      "{\"id\": 1, \"angles\": [0, 0, 1.6, 1.6]}\n"
      "\n"
      "{\"id\": 2, \"angles\": [\n"
      "{\"id\": 3, \"angles\": [3.1, 3.1], \"top\": 1}\n";
  const response out = post("/v1/batch", body);
  ASSERT_EQ(out.status, 200);
  EXPECT_EQ(out.content_type, "application/x-ndjson");
  std::vector<json> lines;
  for (const tool::numbered_line& l : tool::split_jsonl(out.body)) lines.push_back(json::parse(l.text));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["line"], 1);
  EXPECT_EQ(lines[0]["id"], 1);
  EXPECT_EQ(lines[1]["line"], 3);
  EXPECT_NE(lines[1]["error"].get<std::string>().find("body:3: parse error"), std::string::npos);
  EXPECT_EQ(lines[2]["id"], 3);
  // "top" applies to its own line; the first line did not ask for it.
  EXPECT_EQ(lines[2]["top"].size(), 1u);
}

TEST_F(RequestHandlerTest, ServesThePageInfoAndHealth) {
  // Goes through the whole table of page files, so a file added later is tested without a change
  // here.
  for (const web_asset& asset : web_assets()) {
    const response out = get(std::string(asset.path));
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.content_type, asset.content_type);
    EXPECT_EQ(out.body, asset.body);
    EXPECT_EQ(handler_.handle({"HEAD", std::string(asset.path), ""}).status, 200);
  }
  ASSERT_NE(find_web_asset("/backend.js"), nullptr);
  ASSERT_NE(find_web_asset("/favicon.ico"), nullptr);  // browsers ask for it whatever the page names
  const json info = json::parse(get("/v1/info").body);
  // These are the words handed to the handler in the fixture, not those of the decoder's
  // dictionary: the endpoint repeats what it was given.
  EXPECT_EQ(info["words"], (json{"^R$", "^U$"}));
  EXPECT_EQ(info["checksum"], "fnv1a64:0");
  // The fixture passes default shape options, so this also pins the default resample of 48.
  EXPECT_EQ(info["settings"]["resample"], 48);
  EXPECT_EQ(info["settings"]["sigma"], 1.0);
  EXPECT_EQ(json::parse(get("/healthz").body)["status"], "ok");

  const response svg = post("/v1/render", "{\"points\": " + pen_ru_points() + "}");
  EXPECT_EQ(svg.status, 200);
  EXPECT_EQ(svg.content_type, "image/svg+xml");
  EXPECT_NE(svg.body.find("<svg"), std::string::npos);
}

TEST_F(RequestHandlerTest, CountsRequestsByEndpointAndStatus) {
  post("/v1/decode", "{\"angles\": [0, 1.6]}");
  post("/v1/decode", "{\"angles\": [0, 1.6]}");
  // Fails in the parser, before the clock starts: it adds a 400 to the requests but nothing to the
  // decodes.
  post("/v1/decode", "nonsense");
  get("/no/such/path");
  get("/another/one");
  post("/v1/batch", "{\"angles\": [0]}\n{\"angles\": [1]}\n");
  const service_metrics& m = handler_.metrics();
  EXPECT_EQ(m.requests("/v1/decode", 200), 2);
  EXPECT_EQ(m.requests("/v1/decode", 400), 1);
  // Two different unknown paths, one shared label.
  EXPECT_EQ(m.requests("other", 404), 2);
  EXPECT_EQ(m.requests("/v1/batch", 200), 1);
  EXPECT_EQ(m.decodes(), 4);  // two decodes, two batch lines
  // handle counts a request after it has been answered, so this text does not include the request
  // that fetched it.
  const std::string text = get("/metrics").body;
  EXPECT_NE(text.find("vantrel_requests_total{endpoint=\"/v1/decode\",status=\"400\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("vantrel_decode_seconds_count 4\n"), std::string::npos);
}

// What a transport may answer on its network threads, and what must wait
// for a decoder; and a request cancelled before it is read costs nothing and
// is left for the transport to count.
TEST_F(RequestHandlerTest, OnlyCheapRequestsAreAnsweredAtOnceAndACancelledOneIsNotDecoded) {
  struct row {
    const char* method;
    const char* path;
    bool at_once;
  };
  // GET on /v1/decode is cheap although the endpoint decodes, because the wrong method is refused
  // at once. The same path with POST has to wait.
  for (const row& r : {row{"GET", "/healthz", true}, row{"HEAD", "/metrics", true}, row{"GET", "/v1/info", true},
                       row{"GET", "/", true}, row{"GET", "/nowhere", true}, row{"GET", "/v1/decode", true},
                       row{"POST", "/v1/decode", false}, row{"POST", "/v1/live", false},
                       row{"POST", "/v1/render", false}, row{"POST", "/v1/batch", false}})
    EXPECT_EQ(request_handler::answers_at_once({r.method, r.path, ""}), r.at_once) << r.method << " " << r.path;

  cancellation asked;
  // Cancelled before the request is handed over, so route stops at its own check and no stroke is
  // parsed.
  asked.cancel();
  for (const char* path : {"/v1/decode", "/v1/batch", "/v1/render"}) {
    const response out = handler_.handle({"POST", path, "{\"angles\": [0, 1.6]}", &asked});
    EXPECT_EQ(out.status, 503) << path;
    // The answer is a 503, yet the handler does not count it.
    EXPECT_EQ(handler_.metrics().requests(path, 503), 0) << path;
  }
  EXPECT_EQ(handler_.metrics().decodes(), 0);
}

// The handler is shared by every connection's thread.
TEST_F(RequestHandlerTest, AnswersManyThreadsAtOnceAsItAnswersOne) {
  const std::string body = "{\"points\": " + pen_ru_points() + ", \"top\": 3}";
  // One answer from a single thread is the measure for all the others, compared byte for byte.
  const std::string expected = post("/v1/decode", body).body;
  std::vector<std::thread> threads;
  // One int for each thread, sized before any starts, so each writes to its own element and no
  // lock is needed. A vector<bool> would pack the flags into shared words and make that a data
  // race.
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) same[t] += post("/v1/decode", body).body == expected;
      get("/metrics");
    });
  // The counts may be read only after every thread has been joined.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(same[t], 20);
  // 8 threads with 20 requests each make 160, and the one that gave the expected answer makes 161.
  // A lost update in the counter would show here.
  EXPECT_EQ(handler_.metrics().requests("/v1/decode", 200), 161);
}

}  // namespace
}  // namespace vantrel::service
