/*
 * Pins the exact text, TSV and JSON that the formatters make from one decode result.
 * ranked_result() supplies a fixed result with three ranked words, and the tests empty its top
 * list to get the unranked form. Text and TSV show six decimals, while JSON keeps the whole
 * double.
 */
#include "vantrel/toolkit/result_format.h"

#include <gtest/gtest.h>

namespace vantrel::tool {
namespace {

decode_result ranked_result() {
  decode_result r;
  r.word = "^RU$";
  r.probability = 0.9445224659228935;
  r.labels = "^RRUU$";
  // The third field runs 1, 0, 2 while the expected ranks run 1, 2, 3, so a printed rank comes
  // from the position in this list.
  r.top = {{"^RU$", 0.9445224659228935, 1}, {"^D$", 0.029845270710937004, 0},
           {"^UL$", 0.025632263366169476, 2}};
  return r;
}

TEST(FormatText, StartsWithThePlainDecoderLines) {
  decode_result r = ranked_result();
  r.top.clear();
  EXPECT_EQ(format_text(r), "^RU$, w/ prob=0.944522\n^RRUU$\n");
  EXPECT_EQ(format_text(ranked_result()),
            "^RU$, w/ prob=0.944522\n^RRUU$\n1 ^RU$ 0.944522\n2 ^D$ 0.029845\n3 ^UL$ 0.025632\n");
}

TEST(FormatTsv, GivesOneRowPerRankedWordWithLabelsOnTheFirst) {
  EXPECT_EQ(format_tsv(ranked_result()),
            "rank\tword\tprobability\tlabels\n"
            "1\t^RU$\t0.944522\t^RRUU$\n"
            "2\t^D$\t0.029845\t\n"
            "3\t^UL$\t0.025632\t\n");
  decode_result alone = ranked_result();
  alone.top.clear();
  EXPECT_EQ(format_tsv(alone), "rank\tword\tprobability\tlabels\n1\t^RU$\t0.944522\t^RRUU$\n");
}

TEST(ResultJson, KeepsFullPrecisionAndListsTopOnlyWhenRanked) {
  const nlohmann::ordered_json j = result_json(ranked_result());
  EXPECT_EQ(j["word"], "^RU$");
  EXPECT_EQ(j["probability"].get<double>(), 0.9445224659228935);
  EXPECT_EQ(j["labels"], "^RRUU$");
  // ASSERT stops the test on a wrong size, because indexing a const array past its end is
  // undefined.
  ASSERT_EQ(j["top"].size(), 3u);
  EXPECT_EQ(j["top"][2]["word"], "^UL$");
  decode_result alone = ranked_result();
  alone.top.clear();
  EXPECT_FALSE(result_json(alone).contains("top"));
  EXPECT_EQ(nlohmann::json::parse(format_result(alone, output_format::json))["word"], "^RU$");
}

}  // namespace
}  // namespace vantrel::tool
