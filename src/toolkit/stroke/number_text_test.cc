/*
 * Checks that doubles survive the trip through text and that shares print with four decimals. The
 * values include close neighbours of 1, where a fixed number of digits would lose the difference.
 */
#include "vantrel/toolkit/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vantrel::tool {
namespace {

TEST(RoundTripText, IsTheShortestDecimalThatReadsBackExactly) {
  const std::pair<double, std::string> cases[] = {
      {1.0, "1"},
      {0.95, "0.95"},
      {0.95000001, "0.95000001"},
      {0.9999997741827465, "0.9999997741827465"},
      {0.99999986, "0.99999986"},
      {0.0, "0"},
      {1e-300, "1e-300"},
      {std::nextafter(1.0, 0.0), "0.9999999999999999"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(round_trip_text(value), text);
    // Compares exactly, since a tolerance would hide a lost last digit.
    EXPECT_EQ(std::stod(round_trip_text(value)), value);
  }
}

TEST(ShareText, ShowsTheShareWithItsCounts) {
  EXPECT_EQ(share_text(277, 300), "0.9233 (277/300)");
  EXPECT_EQ(share_text(0, 0), "0.0000 (0/0)");
  // Counts this near the int limit would overflow if they were scaled before dividing.
  EXPECT_EQ(share_text(2000000000, 2000000000), "1.0000 (2000000000/2000000000)");
}

}  // namespace
}  // namespace vantrel::tool
