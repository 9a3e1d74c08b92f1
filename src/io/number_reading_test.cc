// How the readers take numbers: every form "%lf" accepts reads as strtod
// reads it, and a number cut short is refused instead of read as its start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace {

// The values of an observation file holding `text`, or nothing when the
// reader refuses it.
std::optional<std::vector<double>> read_values(const std::string& text) {
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::optional<std::vector<double>> values;
  try {
    values = vantrel::read_observations(in, "data");
  } catch (const vantrel::input_error&) {
  }
  std::fclose(in);
  return values;
}

TEST(NumberReadingTest, AcceptedForms) {
  struct row {
    std::string text;
    std::vector<double> values;
  };
  const std::vector<row> rows = {
      {"2 +.5 7.", {0.5, 7.0}},
      {"3 1e3 1E+3 1e-3", {1e3, 1e3, 1e-3}},
      {"3 0x1.8p1 -0X10 0x.8", {3.0, -16.0, 0.5}},
      {"2 00012 -0", {12.0, -0.0}},
      {"3 1.5-0.5+2", {1.5, -0.5, 2.0}},  // split where a number cannot go on
      {"2 0.10.2", {0.1, 0.2}},
      {"1 1e-320", {1e-320}},
      {"2 0.1 0.2 and then anything", {0.1, 0.2}},
      {"1\r\n0.5\r\n", {0.5}},
  };
  for (const row& r : rows) {
    const std::optional<std::vector<double>> got = read_values(r.text);
    ASSERT_TRUE(got.has_value()) << r.text;
    ASSERT_EQ(got->size(), r.values.size()) << r.text;
    for (size_t i = 0; i < r.values.size(); ++i) {
      EXPECT_EQ((*got)[i], r.values[i]) << r.text << ", value " << i + 1;
      EXPECT_EQ(std::signbit((*got)[i]), std::signbit(r.values[i])) << r.text << ", value " << i + 1;
    }
  }
}

TEST(NumberReadingTest, RefusedForms) {
  for (const std::string text : {
           "1 1e", "1 1e+", "1 1E-", "1 0x", "1 0x.", "1 0xp1", "1 -", "1 +", "1 .", "1 e5",
           "2 1e5e3",                             // "e3" is no number
           "1 in", "1 infinit", "1 na", "1 nan(", "1 nan(1 2)",  // words cut short
           "1 inf", "1 -infinity", "1 nan", "1 NaN(7)", "1 1e400",  // numbers that are not finite
           "2 0,5 1", "1 \xc2\xbd",  // a decimal comma, a vulgar fraction
       }) {
    EXPECT_FALSE(read_values(text).has_value()) << text;
  }
}

}  // namespace
