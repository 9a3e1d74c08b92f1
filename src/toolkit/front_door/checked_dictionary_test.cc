/*
 * Tests the weight check on its own with word lists built in memory, then the whole read of a
 * dictionary from temporary files, where the letter check and normalising join in.
 */
#include "vantrel/toolkit/checked_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_file.h"

namespace vantrel::tool {
namespace {

TEST(CheckWordWeights, RefusesAWordWithoutAPositiveWeightNamingItsFirstEntry) {
  struct weights_case {
    std::vector<std::string> words;
    std::vector<double> weights;
    std::string error;  // empty when accepted
  };
  // Duplicates are judged by their sum: RU with 0.5 and -0.5 totals 0 and is refused at entry 2,
  // where it first stands. The tiny weight 1e-320 is still above 0 and passes.
  const weights_case cases[] = {
      {{"RU", "UL"}, {2, 1}, ""},
      {{"RU", "UL", "RU"}, {2, 1, -1}, ""},  // RU's entries add up to 1
      {{"RU", "UL"}, {2, -1}, "d: entry 2 of 2: the word \"UL\" has the weight -1; every word needs a weight above 0"},
      {{"RU", "UL"}, {0, 1}, "d: entry 1 of 2: the word \"RU\" has the weight 0; every word needs a weight above 0"},
      {{"RU", "UL"}, {-1, -1}, "d: entry 1 of 2: the word \"RU\" has the weight -1;"},
      {{"UL", "RU", "RU"}, {1, 0.5, -0.5},
       "d: entry 2 of 3: the word \"RU\" has the total weight (of its 2 entries) 0;"},
      {{"RU"}, {1e-320}, ""},
  };
  for (const weights_case& c : cases) {
    const word_list list = make_word_list(c.words, c.weights);
    if (c.error.empty()) {
      EXPECT_NO_THROW(check_word_weights(list.get(), "d"));
      continue;
    }
    try {
      check_word_weights(list.get(), "d");
      ADD_FAILURE() << c.error;
    } catch (const input_error& e) {
      // Compares only the start of the message, so an expected text may stop early.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

TEST(ReadCheckedDictionary, ReadsNormalisedWeightsAndRefusesWhatTheToolCannotUse) {
  const vantrel::testing::temp_file good("3\nRU 2\nUL 1\nRU 1\n");
  const word_list list = read_checked_dictionary(good.path());
  ASSERT_EQ(list.size(), 3);
  // The weights add up to 4, so RU's first entry becomes 2/4; the second RU stays an entry of its
  // own.
  EXPECT_DOUBLE_EQ(list.get().probs[0], 0.5);
  EXPECT_DOUBLE_EQ(list.get().probs[1], 0.25);
  const vantrel::testing::temp_file negative("2\nRU 1\nUL -1\n");
  EXPECT_THROW(read_checked_dictionary(negative.path()), input_error);
  const vantrel::testing::temp_file letters("1\nRX 1\n");
  EXPECT_THROW(read_checked_dictionary(letters.path()), input_error);
}

}  // namespace
}  // namespace vantrel::tool
