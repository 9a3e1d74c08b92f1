#include "vantrel/toolkit/evaluation.h"

#include <gtest/gtest.h>

#include "vantrel/input_error.h"

namespace vantrel::tool {
namespace {

decode_result ranked(std::vector<std::string> words) {
  decode_result r;
  r.word = words.front();
  for (const std::string& w : words) r.top.push_back({w, 0.0, 0});
  return r;
}

// Five strokes: RU right twice, once second, once third; UL once mistaken.
evaluation scored_set() {
  evaluation e(2);
  e.add("^RU$", ranked({"^RU$", "^UL$", "^D$"}));
  e.add("^RU$", ranked({"^RU$", "^D$", "^UL$"}));
  e.add("^RU$", ranked({"^UL$", "^RU$", "^D$"}));
  e.add("^RU$", ranked({"^D$", "^UL$", "^RU$"}));
  e.add("^UL$", ranked({"^D$", "^UL$", "^RU$"}));
  return e;
}

TEST(Evaluation, CountsHitsAtEachRankOverallAndPerWord) {
  const evaluation e = scored_set();
  EXPECT_EQ(e.strokes(), 5);
  EXPECT_EQ(e.hits_at(1), 2);
  EXPECT_EQ(e.hits_at(2), 4);  // the third-ranked RU is beyond k = 2
  const std::vector<word_score> words = e.per_word();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].word, "^RU$");
  EXPECT_EQ(words[0].strokes, 4);
  EXPECT_EQ(words[0].top1, 2);
  EXPECT_EQ(words[0].topk, 3);
  EXPECT_EQ(words[1].word, "^UL$");
  EXPECT_EQ(words[1].top1, 0);
  EXPECT_EQ(words[1].topk, 1);
}

TEST(Evaluation, ListsConfusionsMostFrequentFirst) {
  evaluation e = scored_set();
  e.add("^UL$", ranked({"^D$"}));
  const std::vector<confusion> c = e.confusions();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].truth, "^UL$");
  EXPECT_EQ(c[0].decoded, "^D$");
  EXPECT_EQ(c[0].count, 2);
  EXPECT_EQ(c[1].truth, "^RU$");  // ties in word order
  EXPECT_EQ(c[1].decoded, "^D$");
  EXPECT_EQ(c[2].decoded, "^UL$");
}

TEST(Evaluation, WritesTheConfusionMatrixWithTruthRowsAndDecodedColumns) {
  EXPECT_EQ(scored_set().confusion_csv(),
            "truth\\decoded,^D$,^RU$,^UL$\n"
            "^RU$,1,2,1\n"
            "^UL$,1,0,0\n");
}

TEST(Evaluation, ReportsAccuracyAndSpeed) {
  const std::string report = scored_set().report(0.5, 4, 1);
  EXPECT_NE(report.find("top-1 accuracy: 0.4000 (2/5)"), std::string::npos) << report;
  EXPECT_NE(report.find("top-2 accuracy: 0.8000 (4/5)"), std::string::npos) << report;
  EXPECT_NE(report.find("1 lines failed"), std::string::npos) << report;
  EXPECT_NE(report.find("10.0 strokes/s on 4 threads"), std::string::npos) << report;
}

// Scored in two parts, merged in either order, or sent through the counts:
// the same report as scored at once.
TEST(Evaluation, PartsScoredApartAddUpToTheWhole) {
  evaluation first(2), second(2);
  first.add("^RU$", ranked({"^RU$", "^UL$", "^D$"}));
  first.add("^RU$", ranked({"^RU$", "^D$", "^UL$"}));
  second.add("^RU$", ranked({"^UL$", "^RU$", "^D$"}));
  second.add("^RU$", ranked({"^D$", "^UL$", "^RU$"}));
  second.add("^UL$", ranked({"^D$", "^UL$", "^RU$"}));
  const std::string whole = scored_set().report(1.0, 1, 0);

  evaluation forward = first;
  forward.merge(second);
  evaluation backward = second;
  backward.merge(first);
  evaluation shipped = evaluation::from_counts(nlohmann::ordered_json::parse(first.counts().dump()));
  shipped.merge(evaluation::from_counts(second.counts()));
  for (const evaluation* e : {&forward, &backward, &shipped}) {
    EXPECT_EQ(e->report(1.0, 1, 0), whole);
    EXPECT_EQ(e->confusion_csv(), scored_set().confusion_csv());
  }

  EXPECT_THROW(forward.merge(evaluation(3)), std::invalid_argument);
  EXPECT_THROW(evaluation::from_counts({{"k", 2}}), input_error);
  nlohmann::ordered_json short_hits = first.counts();
  short_hits["hits_at_rank"] = {1};
  EXPECT_THROW(evaluation::from_counts(short_hits), input_error);
}

// A stroke no word fits carries entry 0's word and every word ranked at 0:
// whatever its label, it is a miss at every rank, decoded as no word.
TEST(Evaluation, AStrokeNoWordFitsIsAMissAtEveryRank) {
  evaluation e(3);
  decode_result none = ranked({"^RU$", "^UL$", "^D$"});
  none.fits = false;
  e.add("^RU$", none);
  EXPECT_EQ(e.hits_at(1), 0);
  EXPECT_EQ(e.hits_at(3), 0);
  EXPECT_EQ(e.per_word()[0].top1, 0);
  EXPECT_EQ(e.per_word()[0].topk, 0);
  ASSERT_EQ(e.confusions().size(), 1u);
  EXPECT_EQ(e.confusions()[0].decoded, kNoWordFits);
  EXPECT_EQ(e.confusion_csv(), "truth\\decoded,(none)\n^RU$,1\n");
}

// Rows are sized to what they hold: a 300-letter word keeps its row whole.
TEST(Evaluation, KeepsTheRowsOfALongWordWhole) {
  const std::string word = "^" + std::string(300, 'R') + "$";
  evaluation e(1);
  e.add(word, ranked({"^U$"}));
  const std::string report = e.report(1.0, 1, 0);
  EXPECT_NE(report.find("  " + word + "        1   0.0000   0.0000\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  " + word + " -> ^U$ " + std::string(13, ' ') + "     1\n"), std::string::npos)
      << report;
}

}  // namespace
}  // namespace vantrel::tool
