/*
 * Checks reading, normalising, reversing and conditioning of weighted word lists. Dictionary text
 * goes through a temporary file into one of two readers: one reports bad input by throwing an
 * error with the path and the place, the other answers with an empty list. Lists that come back
 * from the code are held in an owning wrapper, while lists made from local arrays stay plain
 * structs, because their memory must not be freed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "temp_file.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

using vantrel::testing::temp_file;

namespace {

using vantrel::word_list;

std::vector<std::string> words_of(const word_list& list) {
  const stringdist& dist = list.get();
  return std::vector<std::string>(dist.strings, dist.strings + dist.count);
}

std::vector<double> probs_of(const word_list& list) {
  const stringdist& dist = list.get();
  return std::vector<double>(dist.probs, dist.probs + dist.count);
}

// Goes through a real file, so the result has been parsed and normalised. Words must be free of
// blanks, and std::to_string keeps only six decimals of a weight.
word_list list_of(const std::vector<std::pair<std::string, double>>& entries) {
  std::string text = std::to_string(entries.size()) + "\n";
  for (const auto& [word, weight] : entries) text += word + " " + std::to_string(weight) + "\n";
  temp_file file(text);
  return vantrel::read_dictionary(file.path().c_str());
}

TEST(NormalizeTest, WeightsByCase) {
  struct row {
    std::vector<double> in;
    std::vector<double> out;
  };
  const std::vector<row> rows = {
      {{0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}},  // all zero: uniform
      {{1, -1}, {0.5, 0.5}},                     // exact zero sum: uniform
      {{5}, {1}},
      {{1, 1}, {0.5, 0.5}},
      {{2, 1, 1}, {0.5, 0.25, 0.25}},
  };
  for (const row& r : rows) {
    std::vector<double> probs = r.in;
    // The strings may be null because normalize uses only the weights and the count.
    normalize(stringdist{nullptr, probs.data(), static_cast<int>(probs.size())});
    // Exact comparison works because these quotients, such as 1 / 4 and 2 / 4, are exact in
    // binary.
    EXPECT_EQ(probs, r.out);
  }
  normalize(stringdist{nullptr, nullptr, 0});  // nothing to touch
}

TEST(NormalizeTest, NanSumMakesEveryWeightNan) {
  std::vector<double> probs = {1.0, std::nan("")};
  normalize(stringdist{nullptr, probs.data(), 2});
  EXPECT_TRUE(std::isnan(probs[0]));
  EXPECT_TRUE(std::isnan(probs[1]));
}

// The weights 2, 1 and 1 are divided by their sum of 4, and the words keep the order of the file.
TEST(ReadDictionaryTest, ReadsAndNormalisesTheWorkedExample) {
  temp_file file("3\nRU 2\nUL 1\nD 1\n");
  word_list list{get_dist_from_file(file.c_path())};
  EXPECT_EQ(words_of(list), (std::vector<std::string>{"RU", "UL", "D"}));
  EXPECT_EQ(probs_of(list), (std::vector<double>{0.5, 0.25, 0.25}));
}

TEST(ReadDictionaryTest, TokensMaySpanLinesAndCountsFollowIntegerBases) {
  // The leading 0 makes the count octal, so 010 asks for 8 entries. The pairs are split across
  // lines and a blank line, and what follows the eighth is not read as an entry.
  temp_file octal("010 R 1 R 1 R 1 R 1\nR\n1 R 1 R\n\n1 R 1 trailing words ignored");
  word_list eight{get_dist_from_file(octal.c_path())};
  EXPECT_EQ(eight.size(), 8);
  // Here the count is hexadecimal and the lines end in CR LF; the CR must not end up in a word.
  temp_file hex("0x2\r\nRU 1\r\nD 3\r\n");
  word_list two{get_dist_from_file(hex.c_path())};
  EXPECT_EQ(words_of(two), (std::vector<std::string>{"RU", "D"}));
  EXPECT_EQ(probs_of(two), (std::vector<double>{0.25, 0.75}));
}

TEST(ReadDictionaryTest, DuplicatesStaySeparateInFileOrder) {
  word_list list{list_of({{"R", 1}, {"R", 1}})};
  EXPECT_EQ(words_of(list), (std::vector<std::string>{"R", "R"}));
  EXPECT_EQ(probs_of(list), (std::vector<double>{0.5, 0.5}));
}

// This is the longest word accepted; the tests below use 1000 characters to go one past the limit.
TEST(ReadDictionaryTest, WordOf999CharactersIsReadWhole) {
  const std::string word(999, 'R');
  word_list list{list_of({{word, 1}})};
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(words_of(list)[0], word);
}

TEST(ReadDictionaryTest, UnreadableFilesGiveTheEmptyListInTheLibrary) {
  char missing[] = "/nonexistent/dict.txt";
  // The fourth text promises two entries and holds one: the entry that was read must not come back
  // as a partial list.
  const std::vector<std::string> bad = {"", "abc", "-1\n", "2\nR 1\n", std::string("1\n") + std::string(1000, 'R') + " 1\n"};
  word_list none{get_dist_from_file(missing)};
  EXPECT_EQ(none.size(), 0);
  for (const std::string& text : bad) {
    temp_file file(text);
    word_list list{get_dist_from_file(file.c_path())};
    EXPECT_EQ(list.size(), 0) << text;
  }
}

TEST(ReadDictionaryTest, ErrorsSayWhatAndWhere) {
  struct row {
    std::string text;
    std::string message;  // after the path and ": "
  };
  // The first large count does not fit a 32-bit int and is refused as such. 2000000000 does fit,
  // so the error comes only when the second entry is missing. The weight 1e400 is beyond the range
  // of a double and is reported as not finite.
  const std::vector<row> rows = {
      {"", "the word count cannot be read"},
      {"x\n", "the word count cannot be read"},
      {"-2\n", "the word count -2 is negative"},
      {"99999999999\nR 1\n", "the word count 99999999999 is too large"},
      {"2000000000\nR 1\n", "entry 2 of 2000000000: the word is missing (the file ends after 1 entry)"},
      {"2\nR 1\nU\n", "entry 2 of 2: the weight of \"U\" is missing"},
      {"1\nR abc\n", "entry 1 of 1: the weight of \"R\" is not a number"},
      {"2\nR 1\nU inf\n", "entry 2 of 2: the weight of \"U\" is not finite"},
      {"1\nR nan\n", "entry 1 of 1: the weight of \"R\" is not finite"},
      {"1\nR 1e400\n", "entry 1 of 1: the weight of \"R\" is not finite"},
      {"1\n" + std::string(1000, 'U') + " 1\n", "entry 1 of 1: the word is longer than 999 characters"},
  };
  for (const row& r : rows) {
    temp_file file(r.text);
    try {
      vantrel::read_dictionary(file.path().c_str());
      // Reached only if the reader returns normally, which would otherwise let the row pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << r.text.substr(0, 40);
    } catch (const vantrel::input_error& e) {
      EXPECT_EQ(e.what(), file.path() + ": " + r.message);
    }
  }
}

// Entries are numbered from 1 in the message, and the second argument is the name put in front of
// it. The accepted word holds each permitted character once.
TEST(CheckDirectionWordsTest, NamesTheEntryWordAndCharacter) {
  word_list good{list_of({{"R9U7L1D3*", 1}})};
  EXPECT_NO_THROW(vantrel::check_direction_words(good.get(), "d"));
  word_list bad{list_of({{"RU", 1}, {"RxU", 1}})};
  try {
    vantrel::check_direction_words(bad.get(), "d");
    ADD_FAILURE();
  } catch (const vantrel::input_error& e) {
    EXPECT_STREQ(e.what(), "d: entry 2 of 2: the word \"RxU\" holds 'x', which is not one of R9U7L1D3*");
  }
}

TEST(ReverseStringdistTest, ReversesWordsAndCopiesWeightsExactly) {
  char w0[] = "RU9", w1[] = "D", w2[] = "";
  char* words[] = {w0, w1, w2};
  // These weights add up to 1.2, so any normalising would show in the comparison.
  double probs[] = {0.3, 0.9, 0.0};
  // Only the reversed copy is given to the owning wrapper; the source struct points at local
  // arrays.
  word_list rev{make_reverse_stringdist(stringdist{words, probs, 3})};
  EXPECT_EQ(words_of(rev), (std::vector<std::string>{"9UR", "D", ""}));
  EXPECT_EQ(probs_of(rev), (std::vector<double>{0.3, 0.9, 0.0}));
}

// RU and R qualify with 0.5 and 0.25, which divided by 0.75 gives 2/3 and 1/3. The word R leaves
// an empty tail, which is kept as an entry.
TEST(ConditionalStringdistTest, KeepsTailsOfMatchingWordsRenormalised) {
  char w0[] = "RU", w1[] = "UL", w2[] = "R", w3[] = "";
  char* words[] = {w0, w1, w2, w3};
  double probs[] = {0.5, 0.25, 0.25, 0.0};
  const stringdist list{words, probs, 4};
  word_list on_r{conditional_stringdist('R', list)};
  EXPECT_EQ(words_of(on_r), (std::vector<std::string>{"U", ""}));
  EXPECT_DOUBLE_EQ(probs_of(on_r)[0], 2.0 / 3);
  EXPECT_DOUBLE_EQ(probs_of(on_r)[1], 1.0 / 3);
  // D starts no word in the list, and NUL must not match the empty word.
  for (char c : {'D', '\0'}) {
    word_list none{conditional_stringdist(c, list)};
    EXPECT_EQ(none.size(), 0);
  }
}

}  // namespace
