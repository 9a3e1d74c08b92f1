/*
 * Checks labelled scoring end to end with a decoder of three words: which lines are scored, which
 * are reported and counted as failed, how the report words the totals, and what error a text
 * without a scored stroke gives.
 */
#include "vantrel/toolkit/labelled_scoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantrel/word_list.h"

namespace vantrel::tool {
namespace {

decoder small_decoder() {
  const word_list words = make_word_list({"RU", "UL", "D"}, {0.5, 0.25, 0.25});
  return decoder(words.get());
}

TEST(LabelledScoring, ScoresEveryLabelledLineAndReportsTheOthers) {
  const decoder dec = small_decoder();
  std::vector<std::string> reported;
  const labelled_scores s = score_labelled_lines(
      dec,
      "{\"word\": \"RU\", \"angles\": [0.1, 0.0, -0.1, 1.5, 1.6, 1.7]}\n"
      "{\"angles\": [0, 0, 0]}\n"
      "{\"word\": \"^UL$\", \"angles\": [0.0]}\n",  // no word fits: a miss
      "in", {{}, {.top = 3}, 2}, [&](const std::string& e) { reported.push_back(e); });
  EXPECT_EQ(reported, std::vector<std::string>{"in:2: no \"word\" to score against"});
  EXPECT_EQ(s.failed, 1u);
  EXPECT_EQ(s.scores.strokes(), 2);
  EXPECT_EQ(s.scores.hits_at(1), 1);
  // Still 1 at rank 3: the stroke no word fits counts as a stroke but is a miss at each rank.
  EXPECT_EQ(s.scores.hits_at(3), 1);
  ASSERT_EQ(s.verdicts.size(), 2u);
  EXPECT_TRUE(s.verdicts[0].correct);
  EXPECT_FALSE(s.verdicts[1].correct);
  const std::string report = labelled_report(s, 1.0, 2, 0.5);
  EXPECT_NE(report.find("top-1 accuracy: 0.5000 (1/2)"), std::string::npos) << report;
  // 2 strokes rather than 3, since the unlabelled line left no verdict.
  EXPECT_NE(report.find("rejected below 0.5: 1 of 2 strokes"), std::string::npos) << report;
}

TEST(LabelledScoring, RefusesATextWithoutAScoredStroke) {
  const decoder dec = small_decoder();
  // Blank lines are not failures, so the first two texts give the short message; the unlabelled
  // stroke counts as failed and brings the longer ending.
  const std::pair<std::string, std::string> cases[] = {
      {"", "in: no labelled strokes"},
      {"\n \n", "in: no labelled strokes"},
      {"{\"angles\": [0, 0, 0]}\n", "in: no labelled strokes that could be scored"},
  };
  for (const auto& [text, message] : cases) {
    try {
      score_labelled_lines(dec, text, "in", {}, [](const std::string&) {});
      ADD_FAILURE() << message;
    } catch (const input_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
}  // namespace vantrel::tool
