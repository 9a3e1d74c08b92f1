// Two decode results compared bit for bit, for the tests that hold one way
// of decoding against another.
#ifndef VANTREL_TESTS_SAME_RESULT_H
#define VANTREL_TESTS_SAME_RESULT_H

#include <gtest/gtest.h>

#include <cstring>

#include "vantrel/decoder.h"

namespace vantrel::testing {

inline bool same_double_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The word, its probability, the labels, whether it fits and the ranking.
inline void expect_same_choice(const decode_result& got, const decode_result& want) {
  EXPECT_EQ(got.word, want.word);
  EXPECT_TRUE(same_double_bits(got.probability, want.probability)) << got.probability << " " << want.probability;
  EXPECT_EQ(got.labels, want.labels);
  EXPECT_EQ(got.fits, want.fits);
  ASSERT_EQ(got.top.size(), want.top.size());
  for (std::size_t k = 0; k < got.top.size(); ++k) {
    EXPECT_EQ(got.top[k].entry, want.top[k].entry);
    EXPECT_TRUE(same_double_bits(got.top[k].probability, want.top[k].probability));
  }
}

// All of it, position weights included.
inline void expect_same_result(const decode_result& got, const decode_result& want) {
  expect_same_choice(got, want);
  ASSERT_EQ(got.position_weights.size(), want.position_weights.size());
  for (std::size_t i = 0; i < got.position_weights.size(); ++i)
    ASSERT_TRUE(same_double_bits(got.position_weights[i], want.position_weights[i])) << i;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SAME_RESULT_H
