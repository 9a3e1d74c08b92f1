#include "vantrel/toolkit/batch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vantrel/word_list.h"

namespace vantrel::tool {
namespace {

decoder small_decoder() {
  const word_list words = make_word_list({"RU", "UL", "D"}, {0.5, 0.25, 0.25});
  return decoder(words.get());
}

// Good and bad lines mixed, with blank lines, bytes that are not UTF-8 and
// a stroke no word fits: one output line per non-blank line, in order, each
// valid JSON whatever bytes its message quotes.
TEST(Batch, GivesOneValidJsonLinePerStrokeLineInOrder) {
  const decoder dec = small_decoder();
  const std::string text =
      "{\"id\": \"a\", \"angles\": [0.1, 0.0, -0.1, 1.5, 1.6, 1.7]}\n"
      "\n"
      "{\xff}\n"
      "{\"id\": \"\xc3\", \"angles\": [0, 0, 0, 1.5, 1.5]}\n"
      "not json\r\n"
      "{\"id\": 7, \"angles\": [0.0]}\n";
  batch_settings settings;
  settings.top = 2;
  settings.reject = 0.9;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    settings.threads = threads;
    const std::vector<batch_line> lines = batch_lines(dec, text, "in", settings);
    ASSERT_EQ(lines.size(), 5u);
    const int numbers[] = {1, 3, 4, 5, 6};
    const bool failed[] = {false, true, true, true, false};
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const nlohmann::json j = nlohmann::json::parse(lines[i].json);
      EXPECT_EQ(j["line"], numbers[i]);
      EXPECT_EQ(lines[i].error.empty(), !failed[i]) << lines[i].json;
      EXPECT_EQ(j.contains("error"), failed[i]) << lines[i].json;
      if (failed[i]) {
        EXPECT_EQ(lines[i].error.rfind("in:" + std::to_string(numbers[i]) + ": ", 0), 0u);
      }
    }
    const nlohmann::json first = nlohmann::json::parse(lines[0].json);
    EXPECT_EQ(first["id"], "a");
    EXPECT_EQ(first["word"], "^RU$");
    EXPECT_EQ(first["labels"], "^RRUU$");
    EXPECT_EQ(first["top"].size(), 2u);
    EXPECT_EQ(first["rejected"], false);
    EXPECT_FALSE(first.contains("fits"));
    const nlohmann::json none = nlohmann::json::parse(lines[4].json);
    EXPECT_EQ(none["fits"], false);
    EXPECT_EQ(none["probability"], 0.0);
    EXPECT_EQ(none["rejected"], true);
  }
}

TEST(Batch, CountsTheLinesThatFailed) {
  const decoder dec = small_decoder();
  std::vector<std::string> seen;
  const std::size_t failed = run_batch(dec, "x\n{\"angles\": [0, 0, 0]}\ny\n", "in", {},
                                       [&](const batch_line& line) { seen.push_back(line.json); });
  EXPECT_EQ(failed, 2u);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(batch_lines(dec, "", "in", {}).empty());
}

// A part of a file decoded apart numbers its lines, and names them in its
// errors, as the whole file would.
TEST(Batch, APartOfAFileKeepsTheFilesLineNumbers) {
  const decoder dec = small_decoder();
  const std::string head = "{\"angles\": [0.1, 1.5]}\n\n";
  const std::string tail = "{\"angles\": [0.1, 1.5]}\nnot json\n";
  batch_settings rest;
  rest.first_line = 3;
  std::vector<std::string> parts;
  for (const batch_line& line : batch_lines(dec, head, "in", {})) parts.push_back(line.json);
  for (const batch_line& line : batch_lines(dec, tail, "in", rest)) parts.push_back(line.json);
  std::vector<std::string> whole;
  for (const batch_line& line : batch_lines(dec, head + tail, "in", {})) whole.push_back(line.json);
  EXPECT_EQ(parts, whole);
  EXPECT_NE(whole.back().find("\"line\":4,\"error\":\"in:4: "), std::string::npos) << whole.back();
}

// A cancelled run stops and says so, on one thread and on several,
// rather than writing every line left as an error.
TEST(Batch, ACancelledRunStopsRatherThanFailingItsLines) {
  const decoder dec = small_decoder();
  std::string text;
  for (int i = 0; i < 200; ++i) text += "{\"angles\": [0.1, 0.0, -0.1, 1.5, 1.6, 1.7]}\n";
  for (const int threads : {1, 3}) {
    cancellation stop;
    batch_settings settings;
    settings.threads = threads;
    settings.cancel = &stop;
    std::size_t seen = 0;
    EXPECT_THROW(run_batch(dec, text, "in", settings,
                           [&](const batch_line& line) {
                             EXPECT_TRUE(line.error.empty()) << line.error;
                             if (++seen == 5) stop.cancel();
                           }),
                 decode_cancelled);
    EXPECT_LT(seen, 200u);
  }
  cancellation never;
  batch_settings watched;
  watched.cancel = &never;
  EXPECT_EQ(batch_lines(dec, text, "in", watched).size(), 200u);
}

}  // namespace
}  // namespace vantrel::tool
