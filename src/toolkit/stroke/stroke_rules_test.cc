/*
 * Pins the limits on strokes and options together with the exact wording of their refusals. Stroke
 * cases go through refusal, which turns a thrown input_error into its message, so accepted and
 * refused strokes can sit in one table. The size, work and option tests call their checks directly
 * and probe both sides of a limit.
 */
#include "vantrel/toolkit/stroke_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vantrel/available_cores.h"

namespace vantrel::tool {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The message check_stroke throws, or "" when the stroke keeps every rule.
std::string refusal(const stroke& s) {
  // Catches input_error alone; another exception type escapes and fails the test.
  try {
    check_stroke(s);
    return "";
  } catch (const input_error& e) {
    return e.what();
  }
}

TEST(StrokeRules, NameTheFirstBrokenRuleAndWhereCountingFromOne) {
  struct rule_case {
    const char* what;
    stroke s;
    std::string message;
  };
  // Each stroke lists points first and angles second, so an empty first brace selects the angle
  // rules. The accepted rows show that angles have no bound on size, 1e300 included, and that a
  // coordinate of exactly 1e9 is still allowed. The last row has two bad points and expects the
  // earlier one to be named.
  const std::vector<rule_case> cases = {
      {"angles", {{}, {0.1, -7.0, 1e300}}, ""},
      {"points", {{{0, 0}, {-1e9, 1e9}}, {}}, ""},
      {"no angles", {{}, {}}, "the stroke has no angles"},
      {"a NaN angle", {{}, {0.0, kNan, 1.0}}, "angle 2 of 3 is not finite"},
      {"an infinite angle first", {{}, {-kInf}}, "angle 1 of 1 is not finite"},
      {"one point", {{{3, 4}}, {}}, "a stroke needs at least two points, found 1"},
      {"a point beyond the bound", {{{0, 0}, {0, 1}, {1e9, -1.0000001e9}}, {}}, "point 3 of 3 lies beyond +-1e9"},
      {"a NaN coordinate", {{{kNan, 0}, {0, 1}}, {}}, "point 1 of 2 is not finite"},
      {"an infinite coordinate before one beyond", {{{0, 0}, {0, kInf}, {2e9, 0}}, {}}, "point 2 of 3 is not finite"},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.s), c.message);
  }
}

TEST(StrokeRules, AStrokeMayHoldAtMostItsLimit) {
  // The limit is inclusive: ten angles pass a limit of 10 and fail a limit of 9.
  const stroke ten{{}, std::vector<double>(10, 0.5)};
  EXPECT_NO_THROW(check_stroke_size(ten, 10));
  try {
    check_stroke_size(ten, 9);
    // Reached when nothing was thrown; without it, a check that accepts the stroke would pass
    // unnoticed.
    FAIL();
  } catch (const input_error& e) {
    EXPECT_STREQ(e.what(), "the stroke has 10 angles, more than 9");
  }
  // One angle over the built-in limit, sent through check_stroke, which takes no limit from its
  // caller. The literal message also pins the value of kMostPoints.
  const stroke far{{}, std::vector<double>(kMostPoints + 1, 0.5)};
  EXPECT_EQ(refusal(far), "the stroke has 10000001 angles, more than 10000000");
}

TEST(StrokeRules, AStrokesWorkIsItsSamplesTimesTheIndexNodes) {
  // 100000000 / 120000 is 833 after truncation: 833 samples make 99960000 node steps, and 834
  // would make 100080000.
  EXPECT_NO_THROW(check_stroke_work(833, 120000, 100000000));
  try {
    check_stroke_work(834, 120000, 100000000);
    FAIL();
  } catch (const input_error& e) {
    EXPECT_STREQ(e.what(), "the stroke has 834 samples, more than the 833 that a decode over 120000 index nodes may take");
  }
  EXPECT_THROW(check_stroke_work(2, 100000001, 100000000), input_error);  // an index over the limit takes none
  // An index without nodes is counted as having one, so the division is defined and 10 samples
  // stay within 100.
  EXPECT_NO_THROW(check_stroke_work(10, 0, 100));
}

TEST(StrokeRules, OptionsTakeTheirRangeAndSayItWhenOutside) {
  struct option_case {
    const char* name;
    whole_range range;
    double value;
    std::string message;  // "" when taken
  };
  const std::vector<option_case> cases = {
      {"top", kTopRange, 0, ""},
      {"top", kTopRange, 1000000, ""},
      {"top", kTopRange, 2000000, "top must be a whole number from 0 to 1000000, got 2000000"},
      {"top", kTopRange, -1, "top must be a whole number from 0 to 1000000, got -1"},
      {"top", kTopRange, 2.5, "top must be a whole number from 0 to 1000000, got 2.5"},
      {"top", kTopRange, kNan, "top must be a whole number from 0 to 1000000, got nan"},
      {"resample", kResampleRange, 1, "resample must be a whole number from 2 to 10000, got 1"},
      {"resample", kResampleRange, 1e300, "resample must be a whole number from 2 to 10000, got 1e+300"},
      {"resample", kResampleRange, 10000, ""},
      {"threads", kThreadsRange, 1025, "threads must be a whole number from 0 to 1024, got 1025"},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // A refusal leaves this line for the handler, which compares the wording. When the value is
      // accepted, the next line demands an empty message, so a value that should have been refused
      // fails there.
      EXPECT_EQ(checked_option(c.range, c.name, c.value), static_cast<int>(c.value));
      EXPECT_EQ(c.message, "");
    } catch (const input_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The upper bound belongs to the range, and this overload returns the value as a double.
  EXPECT_EQ(checked_option(kRejectRange, "reject", 1.0), 1.0);
  EXPECT_THROW(checked_option(kRejectRange, "reject", kNan), input_error);
  try {
    checked_option(kRejectRange, "reject", 1.5);
  } catch (const input_error& e) {
    EXPECT_STREQ(e.what(), "reject must be a number from 0 to 1, got 1.5");
  }
  // Zero asks for the available cores; another count is passed through.
  EXPECT_EQ(worker_threads(0), available_cores());
  EXPECT_EQ(worker_threads(3), 3);
}

}  // namespace
}  // namespace vantrel::tool
