#include "vantrel/toolkit/reject_threshold.h"

#include <gtest/gtest.h>

namespace vantrel::tool {
namespace {

// Ten strokes: the confident ones right, the doubtful ones mostly wrong.
const std::vector<scored_stroke> kStrokes = {
    {0.99, true}, {0.97, true}, {0.95, true}, {0.9, true}, {0.85, false},
    {0.8, true},  {0.6, false}, {0.6, true},  {0.4, false}, {0.3, false}};

TEST(TradeoffTable, CountsTheAcceptedAndTheRightAmongThem) {
  const std::vector<double> thresholds = {0.0, 0.6, 0.61, 0.95, 1.0};
  const std::vector<tradeoff_row> rows = tradeoff_table(kStrokes, thresholds);
  ASSERT_EQ(rows.size(), 5u);
  const int accepted[] = {10, 8, 6, 3, 0};
  const int correct[] = {6, 6, 5, 3, 0};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].threshold, thresholds[i]);
    EXPECT_EQ(rows[i].accepted, accepted[i]) << "P = " << thresholds[i];
    EXPECT_EQ(rows[i].correct, correct[i]) << "P = " << thresholds[i];
  }
}

TEST(TradeoffTable, PrintsSharesAndAccuracies) {
  const std::vector<double> thresholds = {0.0, 1.0};
  const std::string text = format_tradeoff(tradeoff_table(kStrokes, thresholds), 10);
  EXPECT_NE(text.find("0.6000 (6/10)"), std::string::npos) << text;
  EXPECT_NE(text.find("0.0000 (0/10)           -"), std::string::npos) << text;
}

TEST(SuggestThreshold, AcceptsTheMostStrokesThatReachTheTarget) {
  struct c { double target; std::optional<double> threshold; };
  const c cases[] = {
      {0.6, 0.0},       // everything accepted already reaches 0.6
      {0.75, 0.5},      // cut above 0.4: 6 of 8 right
      {0.8, 0.7},       // cut above 0.6: 5 of 6 right
      {0.84, 0.9},      // cut above 0.85: 4 of 4
      {1.0, 0.9},
  };
  for (const c& x : cases)
    EXPECT_EQ(suggest_threshold(kStrokes, x.target), x.threshold) << "target " << x.target;
}

TEST(SuggestThreshold, NeverSplitsStrokesOfEqualProbability) {
  // At 0.6 one is right and one wrong: a cut between them is impossible.
  const std::vector<scored_stroke> strokes = {{0.9, true}, {0.6, true}, {0.6, false}};
  EXPECT_EQ(suggest_threshold(strokes, 0.7), 0.7);
  EXPECT_EQ(suggest_threshold(strokes, 0.6), 0.0);
}

TEST(SuggestThreshold, ReportsNoneWhenNoCutReachesTheTarget) {
  const std::vector<scored_stroke> strokes = {{0.9, false}, {0.5, true}};
  EXPECT_EQ(suggest_threshold(strokes, 0.9), std::nullopt);
  EXPECT_EQ(suggest_threshold({}, 0.5), std::nullopt);
}

TEST(SuggestThreshold, SeparatesCloseProbabilitiesWithMoreDigits) {
  const std::vector<scored_stroke> strokes = {{0.90031, true}, {0.9003, false}};
  const std::optional<double> p = suggest_threshold(strokes, 1.0);
  ASSERT_TRUE(p);
  EXPECT_GT(*p, 0.9003);
  EXPECT_LE(*p, 0.90031);
  EXPECT_TRUE(is_rejected(0.9003, *p));
  EXPECT_FALSE(is_rejected(0.90031, *p));
}

// Every number in a verdict or a trade-off reads back as the value used, so
// that a message never says 1.000000 is below 1 nor shows two rows of 0.95.
TEST(RejectMessages, PrintNumbersThatReadBackAsTheValuesUsed) {
  decode_result r;
  r.word = "^RU$";
  r.labels = "^RU$";
  r.probability = 0.9999997741827465;
  const std::string text = format_with_verdict(r, output_format::text, 1.0);
  EXPECT_EQ(text.substr(0, text.find('\n')), "rejected: the probability 0.9999997741827465 is below 1");
  const std::vector<scored_stroke> strokes = {{0.96, true}, {0.9500001, false}};
  const std::string report = rejection_report(strokes, 0.95000001);
  EXPECT_NE(report.find("rejected below 0.95000001: 0 of 2 strokes"), std::string::npos) << report;
  EXPECT_NE(report.find("\n  0.95     "), std::string::npos) << report;
  EXPECT_NE(report.find("\n  0.95000001  "), std::string::npos) << report;
}

}  // namespace
}  // namespace vantrel::tool
