/*
 * Drives a request_handler with a table of three characters through its HTTP-like entry point and
 * checks status and JSON of the replies. The fixture builds a decoder from the table, hands its
 * stroke decoder to the handler and then registers the characters, after which each test posts
 * bodies to the decode and live paths or asks for the info. The cases cover ranking by stroke
 * count, ranking by the strokes drawn so far, and refusals.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "vantrel/service/request_handler.h"

namespace vantrel::service {
namespace {

using json = nlohmann::json;

// 十 and 丁 share their first stroke; 一 is one stroke.
constexpr const char* kTable = "一\tR\n十\tR D\n丁\tR D7\n";
// A JSON member without its braces, so that tests can add "id", "top" or "reject" beside it. The
// first stroke runs from x 0 to 100, the second from y 100 to 0, which decodes as "^D$".
const std::string kShi = R"("strokes": [[[0, 50], [100, 50]], [[50, 100], [50, 0]]])";

class CharacterRequestsTest : public ::testing::Test {
 protected:
  CharacterRequestsTest()
      : table_(tool::character_table::parse(kTable, "t"), {}, {}),
        handler_(table_.stroke_decoder(), {{"^R$", "^D$", "^D7$"}, "fnv1a64:0"}, {},
                 {.max_body = 4096, .max_points = 10}) {
    handler_.serve_characters(table_);
  }

  response post(const std::string& path, const std::string& body) { return handler_.handle({"POST", path, body}); }

  // Declared before handler_ because members are initialised in this order and handler_ is built
  // from table_.stroke_decoder().
  tool::character_decoder table_;
  request_handler handler_;
};

TEST_F(CharacterRequestsTest, DecodeRanksEntriesOfTheDrawingsStrokeCount) {
  const response r = post("/v1/decode", "{\"id\": 3, " + kShi + ", \"top\": 5}");
  ASSERT_EQ(r.status, 200) << r.body;
  const json body = json::parse(r.body);
  EXPECT_EQ(body["id"], 3);
  EXPECT_EQ(body["char"], "十");
  EXPECT_EQ(body["words"], json({"R", "D"}));
  ASSERT_EQ(body["strokes"].size(), 2u);
  EXPECT_EQ(body["strokes"][1]["word"], "^D$");
  ASSERT_EQ(body["top"].size(), 2u);  // 一 has one stroke
  EXPECT_EQ(body["top"][1]["char"], "丁");
}

TEST_F(CharacterRequestsTest, LiveRanksEntriesThatStartWithTheStrokesSoFar) {
  const response first = post("/v1/live", R"({"strokes": [[[0, 50], [100, 50]]]})");
  ASSERT_EQ(first.status, 200) << first.body;
  const json body = json::parse(first.body);
  ASSERT_EQ(body["top"].size(), 3u);  // every entry starts with a stroke to the right
  // All three entries fit in the standard "top" of 5, so the listed probabilities must add up to 1
  // with nothing cut off.
  double total = 0;
  for (const json& c : body["top"]) total += c["probability"].get<double>();
  EXPECT_NEAR(total, 1.0, 1e-12);
  // A single stroke still decodes against the stroke words.
  const response one = post("/v1/live", R"({"points": [[0, 50], [100, 50]]})");
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(json::parse(one.body)["guesses"][0]["word"], "^R$");
}

TEST_F(CharacterRequestsTest, RefusesBadDrawingsWithAStatusAndAMessage) {
  struct row {
    std::string body;
    int status;
    std::string message;
  };
  // The messages are only the starts of the expected ones. The row with 11 angles goes over the
  // fixture's max_points of 10, hence 413 where the other rows get 400.
  const row rows[] = {
      {R"({"strokes": []})", 400, "body: \"strokes\" holds no strokes"},
      {R"({"strokes": [[[0, 0], [1, 1]], []]})", 400, "body: stroke 2: a stroke needs at least two points"},
      {R"({"strokes": [[[0, 0], [1, 1]], [[2, 2], [2, 2]]]})", 400, "body: stroke 2: the stroke has no length"},
      {R"({"angles": [[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]]})", 413, "body: stroke 1: "},
      {"{" + kShi + ", \"top\": -1}", 400, "body: \"top\" must be"},
      {"{" + kShi + ", \"reject\": 0.5}", 400, "body: \"reject\" is not for drawings of several strokes"},
  };
  for (const row& r : rows) {
    for (const char* path : {"/v1/decode", "/v1/live"}) {
      const response got = post(path, r.body);
      EXPECT_EQ(got.status, r.status) << path << " " << r.body;
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(json::parse(got.body)["error"].get<std::string>().rfind(r.message, 0), 0u) << got.body;
    }
  }
  // Three strokes: no entry has them, which is an answer, not an error.
  const response three = post("/v1/decode", R"({"angles": [[0, 0, 0], [0, 0, 0], [0, 0, 0]]})");
  ASSERT_EQ(three.status, 200);
  EXPECT_EQ(json::parse(three.body)["fits"], false);
}

TEST_F(CharacterRequestsTest, InfoCountsTheEntries) {
  const response r = handler_.handle({"GET", "/v1/info", ""});
  EXPECT_EQ(json::parse(r.body)["characters"], 3);
}

}  // namespace
}  // namespace vantrel::service
