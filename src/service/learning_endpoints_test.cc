/*
 * Drives the learning endpoints through request_handler::handle, without a network, against a real
 * store in a temporary directory. The fixture builds dictionary, decoder, store and handler in
 * that order and then calls keep_examples, after which a test posts strokes, trains and reads the
 * answers back as JSON. Training runs on a thread of the handler, so tests poll GET /v1/train
 * until it leaves "running". Further tests cover a service with a token and a small store, one
 * without a store, and a model swap during a batch.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "vantrel/input_files.h"
#include "vantrel/service/example_store.h"
#include "vantrel/service/request_handler.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/stroke_generator.h"

namespace vantrel::service {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string examples_dir(const std::string& name) { return std::string(VANTREL_EXAMPLES) + "/" + name; }

// A handler that keeps examples in a store of its own, on the bundled pen
// dictionary.
class LearningEndpointsTest : public ::testing::Test {
 protected:
  explicit LearningEndpointsTest(learning_options options = {.token = "", .train_threads = 2, .folds = 3, .iterations = 10},
                                 long long max_examples = 1000)
      : dict_(read_dictionary(examples_dir("pen_dict.txt").c_str())),
        dec_(dict_.get()),
        dir_(make_dir()),
        store_((dir_ / "examples.db").string(), max_examples),
        handler_(dec_, {{"^R$"}, "fnv1a64:0"}, {}, {.max_body = 1 << 20, .max_points = 100}) {
    // The store is new, so it has no saved model and the handler serves this start model as
    // version 0.
    handler_.keep_examples(store_, dict_, tool::model_file{dec_.settings(), 48, 0, "", {}, {}}, options);
  }
  // Runs before the members are destroyed, so the store's file is removed while still open, which
  // POSIX systems allow.
  ~LearningEndpointsTest() override { fs::remove_all(dir_); }

  static fs::path make_dir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/vantrel-learning-XXXXXX";
    return mkdtemp(name);
  }
  response call(const std::string& method, const std::string& path, const std::string& body = "") {
    // The remaining fields of the request stay empty: no origin and no token, which a service
    // without a token accepts for writes.
    return handler_.handle({method, path, body});
  }
  // The state of training once it has stopped running.
  json finished_training() {
    // There is no time limit, and a service that was never asked to train returns at once with
    // "idle".
    for (;;) {
      const json state = json::parse(call("GET", "/v1/train").body);
      if (state["state"] != "running") return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The order of these members matters. Each is built from those above it, and destruction runs
  // the other way, so the handler goes before the store and dictionary it refers to.
  word_list dict_;
  decoder dec_;
  fs::path dir_;
  example_store store_;
  request_handler handler_;
};

const std::string kRu = R"({"word": "RU", "angles": [0.1, 0.0, -0.1, 0.05, 1.5, 1.6, 1.7]})";

TEST_F(LearningEndpointsTest, TakesGoodExamplesAndRefusesBadOnesAsADecodeWould) {
  const std::string many_points = [] {
    json points = json::array();
    // 101 points are one more than the fixture's max_points of 100.
    for (int i = 0; i < 101; ++i) points.push_back({i, 0});
    return json{{"word", "R"}, {"points", points}}.dump();
  }();
  // The rows share one store and run in order. An error need only contain the row's text, so a
  // bare "body: " checks just where the error is placed. The last body is 1048577 spaces, one byte
  // over max_body, and must be refused for its size and not as bad JSON.
  const struct {
    std::string body;
    int status;
    std::string answer;  // the error, or what the id is
  } rows[] = {
      {kRu, 201, ""},
      {R"({"word": "^RU$", "points": [[0, 0], [9, 1], [9, 9]], "id": "decode-7"})", 201, ""},
      {R"({"word": "LU", "angles": [3.1, 1.6], "id": 7})", 201, ""},
      {R"({"points": [[0, 0], [9, 1]]})", 400, "body: an example needs its \"word\""},
      {R"({"word": "UU", "angles": [1.6]})", 400, "body: the word ^UU$ is not in the dictionary"},
      {R"({"word": "RX", "angles": [1.6]})", 400, "body: \"word\" must be a direction-word"},
      {R"({"word": 3, "angles": [1.6]})", 400, "body: \"word\" must be a string"},
      {R"({"word": "R", "points": [[0, 0], [0, 0]]})", 400, "body: "},
      {R"({"word": "R", "angles": [1], "points": [[0, 0], [1, 1]]})", 400, "exactly one of"},
      {R"({"word": "R", "angles": []})", 400, "body: the stroke has no angles"},
      {R"({"word": "R", "angles": [1e999]})", 400, "body: "},
      {R"({"word": "R", "angles": [1)", 400, "body: parse error"},
      {many_points, 413, "body: the stroke has 101 points, more than 100"},
      {std::string((1 << 20) + 1, ' '), 413, "over the limit of 1048576"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body.substr(0, 80));
    const response out = call("POST", "/v1/examples", row.body);
    EXPECT_EQ(out.status, row.status) << out.body;
    const json answer = json::parse(out.body);
    if (row.status == 201)
      EXPECT_TRUE(answer["id"].is_number_integer());
    else
      EXPECT_NE(answer["error"].get<std::string>().find(row.answer), std::string::npos) << answer;
  }
  // Only the three rows with 201 left an example behind.
  EXPECT_EQ(store_.count(), 3);
}

TEST_F(LearningEndpointsTest, ExportsEveryExampleAsALineTrainReads) {
  ASSERT_EQ(call("POST", "/v1/examples", kRu).status, 201);
  ASSERT_EQ(call("POST", "/v1/examples", R"({"word": "D", "points": [[0, 0], [0.5, -4], [0, -9]], "id": 3})").status, 201);
  ASSERT_EQ(call("POST", "/v1/examples", kRu).status, 201);
  // A new store numbers from 1. Deleting the first example leaves ids 2 and 3, which are not
  // renumbered.
  EXPECT_EQ(json::parse(call("DELETE", "/v1/examples/1").body), (json{{"deleted", 1}}));

  response out = call("GET", "/v1/examples");
  ASSERT_EQ(out.status, 200);
  EXPECT_EQ(out.content_type, "application/x-ndjson");
  ASSERT_TRUE(out.stream);
  std::string all = out.body;
  // The body is empty and the lines come from the stream, which returns false when no examples are
  // left.
  for (std::string chunk; out.stream(chunk);) all += chunk;
  std::vector<tool::stroke_record> lines;
  for (const tool::numbered_line& line : tool::split_jsonl(all))
    lines.push_back(tool::parse_stroke_record(line.text, "export"));
  ASSERT_EQ(lines.size(), 2u);
  // This is the store's id. The "id": 3 posted with the stroke is kept apart, as what the example
  // corrects, and isn't exported.
  EXPECT_EQ(lines[0].id, 2);
  // Stored and exported as "D"; the parser puts the marks back.
  EXPECT_EQ(lines[0].word, "^D$");
  EXPECT_EQ(lines[0].shape.points.size(), 3u);
  EXPECT_EQ(lines[0].shape.points[1].x, 0.5);
  EXPECT_EQ(lines[1].id, 3);
  // Exact comparison works because the JSON library writes a double with enough digits to read the
  // same value back.
  EXPECT_EQ(lines[1].shape.angles, (std::vector<double>{0.1, 0.0, -0.1, 0.05, 1.5, 1.6, 1.7}));
}

TEST_F(LearningEndpointsTest, RefusesWhatNoExampleOrMethodAnswers) {
  // The id of twenty digits is over the eighteen that example_id accepts, so it gets a 404 instead
  // of overflowing. The 405 rows name the methods that the path does take.
  const struct {
    std::string method, path;
    int status;
    std::string error;
  } rows[] = {
      {"DELETE", "/v1/examples/9", 404, "no such example: 9"},
      {"DELETE", "/v1/examples/x1", 404, "no such example: x1"},
      {"DELETE", "/v1/examples/99999999999999999999", 404, "no such example"},
      {"DELETE", "/v1/examples", 405, "/v1/examples takes GET, POST, not DELETE"},
      {"GET", "/v1/examples/1", 405, "takes DELETE, not GET"},
      {"PUT", "/v1/train", 405, "/v1/train takes GET, POST, not PUT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.path);
    const response out = call(row.method, row.path);
    EXPECT_EQ(out.status, row.status);
    EXPECT_NE(json::parse(out.body)["error"].get<std::string>().find(row.error), std::string::npos) << out.body;
  }
  EXPECT_EQ(call("PUT", "/v1/train").allow, "GET, POST");
}

TEST_F(LearningEndpointsTest, RefusesWritesFromAnotherOrigin) {
  // The last three fields are the authorization, the origin and the host. Here origin and host
  // agree, so the page belongs to the service itself.
  request from_page{"POST", "/v1/examples", kRu, nullptr, "", "http://127.0.0.1:8080", "127.0.0.1:8080"};
  EXPECT_EQ(handler_.handle(from_page).status, 201);
  request from_elsewhere{"POST", "/v1/examples", kRu, nullptr, "", "http://evil.example", "127.0.0.1:8080"};
  const response out = handler_.handle(from_elsewhere);
  EXPECT_EQ(out.status, 403);
  EXPECT_EQ(json::parse(out.body)["error"], "writing is refused from another origin: http://evil.example");
  from_elsewhere.method = "DELETE";
  from_elsewhere.path = "/v1/examples/1";
  EXPECT_EQ(handler_.handle(from_elsewhere).status, 403);
  // The origin is checked before the examples are counted; otherwise this would be 409, as one
  // example is too few for three folds.
  from_elsewhere.method = "POST";
  from_elsewhere.path = "/v1/train";
  EXPECT_EQ(handler_.handle(from_elsewhere).status, 403);
  from_elsewhere.method = "GET";  // reading is not writing
  EXPECT_EQ(handler_.handle(from_elsewhere).status, 200);
  // The one example from the service's own page is still there, so the refused DELETE of id 1
  // removed nothing.
  EXPECT_EQ(store_.count(), 1);
}

class TokenTest : public LearningEndpointsTest {
 protected:
  // A limit of two examples lets the third post find the store full.
  TokenTest() : LearningEndpointsTest({.token = "s3cret", .train_threads = 1, .folds = 3, .iterations = 10}, 2) {}
};

TEST_F(TokenTest, WritesNeedTheTokenAndTheStoreReportsItsLimit) {
  EXPECT_EQ(call("POST", "/v1/examples", kRu).status, 401);
  EXPECT_EQ(handler_.handle({"POST", "/v1/examples", kRu, nullptr, "Bearer wrong"}).status, 401);
  EXPECT_EQ(handler_.handle({"POST", "/v1/examples", kRu, nullptr, "Bearer s3cret"}).status, 201);
  EXPECT_EQ(handler_.handle({"POST", "/v1/examples", kRu, nullptr, "Bearer s3cret"}).status, 201);
  const response full = handler_.handle({"POST", "/v1/examples", kRu, nullptr, "Bearer s3cret"});
  EXPECT_EQ(full.status, 507);
  EXPECT_EQ(json::parse(full.body)["error"], "the store holds 2 examples, its limit; delete some first");
  EXPECT_EQ(call("DELETE", "/v1/examples/1").status, 401);
  // The token is checked first: with it, two examples for three folds would give 409.
  EXPECT_EQ(call("POST", "/v1/train").status, 401);
  // Reading the info needs no token, and its word counts use the word without marks.
  const json info = json::parse(call("GET", "/v1/info").body);
  EXPECT_EQ(info["store"], (json{{"examples", 2}, {"max_examples", 2}, {"words", {{"RU", 2}}}}));
}

TEST(ReadOnlyService, AnswersTheLearningPathsWithoutAStore) {
  const word_list dict(read_dictionary(examples_dir("pen_dict.txt").c_str()));
  const decoder dec(dict.get());
  // keep_examples is not called, so the handler has no learning state at all.
  request_handler handler(dec, {{"^R$"}, "fnv1a64:0"}, {}, {});
  // DELETE names an id and the POST to train has no body, yet all five get the same answer,
  // because the missing store is noticed before anything else in the request.
  for (const request& r : {request{"POST", "/v1/examples", kRu}, request{"GET", "/v1/examples", ""},
                           request{"DELETE", "/v1/examples/1", ""}, request{"POST", "/v1/train", ""},
                           request{"GET", "/v1/train", ""}}) {
    const response out = handler.handle(r);
    EXPECT_EQ(out.status, 404) << r.method << " " << r.path;
    EXPECT_EQ(json::parse(out.body)["error"], "the service keeps no examples: start it with --store FILE");
  }
  EXPECT_FALSE(json::parse(handler.handle({"GET", "/v1/info", ""}).body).contains("store"));
}

// Seeded strokes of the pen dictionary's words, posted as examples.
void post_generated_examples(request_handler& handler, int strokes, double sigma) {
  const word_list dict(read_dictionary(examples_dir("pen_dict.txt").c_str()));
  for (const tool::stroke_record& s : tool::generate_labelled_strokes(dict.get(), {.strokes = strokes, .sigma = sigma})) {
    const json body = {{"word", s.word}, {"angles", s.shape.angles}};
    // ASSERT_EQ returns only from this helper, which must therefore return void; the calling test
    // goes on after a failure.
    ASSERT_EQ(handler.handle({"POST", "/v1/examples", body.dump()}).status, 201);
  }
}

TEST_F(LearningEndpointsTest, TrainsInTheBackgroundAndServesTheNewModel) {
  // Zero examples are fewer than the three folds need.
  EXPECT_EQ(call("POST", "/v1/train").status, 409);  // no examples yet
  post_generated_examples(handler_, 60, 0.4);
  const json idle = json::parse(call("GET", "/v1/train").body);
  EXPECT_EQ(idle["state"], "idle");
  EXPECT_EQ(idle["examples"], 60);

  // Holding the old model keeps it alive, so the new one can't turn up at the same address and
  // spoil the comparison of pointers below.
  const std::shared_ptr<const serving_model> before = handler_.model();
  // With force the new model is swapped in even if it reads no better, so the checks below don't
  // hang on how well training went.
  const response started = call("POST", "/v1/train", R"({"force": true})");
  ASSERT_EQ(started.status, 202) << started.body;
  const response again = call("POST", "/v1/train");
  if (json::parse(call("GET", "/v1/train").body)["state"] == "running") {
    EXPECT_EQ(again.status, 409);
  }
  const json done = finished_training();
  ASSERT_EQ(done["state"], "done") << done;
  const json& report = done["report"];
  EXPECT_EQ(report["examples"], 60);
  // Every example is read in the fold that leaves its word out; most also held out beside their word.
  EXPECT_EQ(report["words_left_out"]["before"]["strokes"], 60);
  EXPECT_GT(report["before"]["strokes"], 30);
  // Both models are measured on the same held-out strokes, or their figures couldn't be compared.
  EXPECT_EQ(report["after"]["strokes"], report["before"]["strokes"]);
  EXPECT_EQ(report["swapped"], true);
  EXPECT_EQ(report["version"], 1);

  const json info = json::parse(call("GET", "/v1/info").body);
  EXPECT_EQ(info["model"]["version"], 1);
  EXPECT_EQ(info["model"]["learned"], true);
  EXPECT_TRUE(info["model"]["trained_at"].is_string());
  EXPECT_NE(handler_.model(), before);
  EXPECT_EQ(before->version, 0);  // still whole for whoever holds it
  EXPECT_EQ(call("POST", "/v1/decode", kRu).status, 200);
  EXPECT_EQ(store_.latest_model()->version, 1);
  // Started again on the store, a service serves its latest model.
  request_handler restarted(dec_, {{"^R$"}, "fnv1a64:0"}, {}, {});
  // Given the start model again, the new handler must prefer the version 1 that the store holds.
  restarted.keep_examples(store_, dict_, tool::model_file{dec_.settings(), 48, 0, "", {}, {}}, {});
  EXPECT_EQ(restarted.model()->version, 1);
  // Equal bodies show that the model's settings came through saving and parsing without changing
  // the decode.
  EXPECT_EQ(restarted.handle({"POST", "/v1/decode", kRu}).body, call("POST", "/v1/decode", kRu).body);

  // The body is checked before the store is read or the state looked at, so neither request starts
  // a run.
  EXPECT_EQ(call("POST", "/v1/train", "[1]").status, 400);
  EXPECT_EQ(call("POST", "/v1/train", R"({"force": 1})").status, 400);
}

// A request holds the model it began with: a batch that a swap overtakes
// decodes every line with the old model.
TEST_F(LearningEndpointsTest, ARequestInFlightFinishesOnTheModelItBeganWith) {
  std::string body;
  // Each line has the angles of kRu, so one decode of kRu with the old model gives the probability
  // expected for all 4000.
  for (int i = 0; i < 4000; ++i) body += "{\"angles\": [0.1, 0.0, -0.1, 0.05, 1.5, 1.6, 1.7]}\n";
  const std::string old_line = json::parse(call("POST", "/v1/decode", kRu).body)["probability"].dump();

  // The copy changes the decoder and the version. The smaller sigma is there to give another
  // probability for the same stroke, so that a line shows which model decoded it.
  auto sharper = std::make_shared<serving_model>(*handler_.model());
  model_settings settings = dec_.settings();
  settings.sigma = 0.3;
  sharper->dec = std::make_shared<const decoder>(dict_.get(), settings);
  sharper->version = 7;

  const long long decoded_before = handler_.metrics().decodes();
  // Written by the thread and read only after join, so it needs no lock; the flag is read while
  // the thread runs and has to be atomic.
  response batch;
  std::atomic<bool> finished{false};
  std::thread in_flight([&] {
    batch = call("POST", "/v1/batch", body);
    finished = true;
  });
  while (handler_.metrics().decodes() == decoded_before && !finished) std::this_thread::yield();
  // At least one more decode has been counted by now, or the batch is over, so the swap doesn't
  // come before the batch has begun.
  handler_.swap_model(sharper);
  // Taken before the next decode, which would add one to the same counter. A count under 4000
  // means the batch still had lines to decode at the swap.
  const long long decoded_at_swap = handler_.metrics().decodes() - decoded_before;
  const std::string new_line = json::parse(call("POST", "/v1/decode", kRu).body)["probability"].dump();
  in_flight.join();

  // If both models gave the same probability, the count of old lines below would show nothing.
  EXPECT_NE(new_line, old_line);
  EXPECT_LT(decoded_at_swap, 4000) << "the swap came after the batch; nothing was shown";
  int old_lines = 0;
  for (const tool::numbered_line& line : tool::split_jsonl(batch.body))
    old_lines += json::parse(line.text)["probability"].dump() == old_line;
  // A single line decoded by the new model would bring this down to 3999.
  EXPECT_EQ(old_lines, 4000);
}

}  // namespace
}  // namespace vantrel::service
