#include "vantrel/toolkit/resample.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vantrel/toolkit/stroke.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {
namespace {

constexpr double kPi = 3.141592653589793;

struct polyline_case {
  const char* name;
  std::vector<point> points;
  std::vector<point> expected;
};

// Resampled points lie equally spaced along the path, corners and repeated
// points included, and keep its ends.
TEST(ResampleByArcLength, SpacesPointsEquallyAlongThePath) {
  const polyline_case cases[] = {
      {"straight line", {{0, 0}, {10, 0}}, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}}},
      {"corner", {{0, 0}, {3, 0}, {3, 4}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}},
      {"uneven samples", {{0, 0}, {0.1, 0}, {0.2, 0}, {5, 0}, {5, 0.5}, {5, 9}},
       {{0, 0}, {2, 0}, {4, 0}, {5, 1}, {5, 3}, {5, 5}, {5, 7}, {5, 9}}},
      {"repeated points", {{1, 1}, {1, 1}, {4, 5}, {4, 5}, {4, 5}, {8, 8}},
       {{1, 1}, {2.5, 3}, {4, 5}, {6, 6.5}, {8, 8}}},
      {"ends only", {{0, 0}, {1, 1}, {0, -3}}, {{0, 0}, {0, -3}}},
  };
  for (const polyline_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<point> out =
        resample_by_arc_length(c.points, static_cast<int>(c.expected.size()));
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      EXPECT_NEAR(out[k].x, c.expected[k].x, 1e-12) << "point " << k;
      EXPECT_NEAR(out[k].y, c.expected[k].y, 1e-12) << "point " << k;
    }
  }
}

TEST(ResampleByArcLength, RefusesAPathWithoutLength) {
  EXPECT_THROW(resample_by_arc_length({{2, 3}, {2, 3}, {2, 3}}, 10), input_error);
}

TEST(SegmentAngles, MeasuresCounterClockwiseWithYUp) {
  const std::vector<double> a = segment_angles({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, -1}});
  const double expected[] = {0.0, kPi / 2, kPi, -kPi / 2, -kPi / 4};
  ASSERT_EQ(a.size(), std::size(expected));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], expected[i], 1e-12) << i;
}

TEST(IntegrateAngles, RetracesTheAnglesItWasGiven) {
  const std::vector<double> angles = {0.1, 1.5, -2.0, 3.0, 0.0};
  const std::vector<point> path = integrate_angles(angles);
  ASSERT_EQ(path.size(), angles.size() + 1);
  EXPECT_EQ(path.front().x, 0.0);
  const std::vector<double> again = segment_angles(path);
  for (std::size_t i = 0; i < angles.size(); ++i) EXPECT_NEAR(again[i], angles[i], 1e-12);
}

TEST(DecodingAngles, ScreenCoordinatesPointYDown) {
  // Growing y is a stroke downwards on a screen, upwards on paper axes.
  const stroke screen{{{0, 0}, {0, 10}, {0, 20}}, {}};
  for (double a : decoding_angles(screen, {8, true})) EXPECT_NEAR(a, -kPi / 2, 1e-12);
  for (double a : decoding_angles(screen, {8, false})) EXPECT_NEAR(a, kPi / 2, 1e-12);
  EXPECT_EQ(decoding_angles(screen, {8, false}).size(), 7u);
  const stroke given{{}, {0.5, 0.25}};
  EXPECT_EQ(decoding_angles(given, {8, true}), given.angles);
}

// Far from the origin a stroke a few units in the last place long has
// resampled points that round onto each other: no direction to decode.
TEST(DecodingAngles, RefusesAStrokeTooShortForItsPosition) {
  const stroke far_and_tiny{{{1e9, 0}, {1e9 - 2.4e-7, 0}}, {}};
  for (const bool y_down : {false, true}) {
    try {
      decoding_angles(far_and_tiny, {48, y_down});
      ADD_FAILURE() << "decoded";
    } catch (const input_error& e) {
      EXPECT_STREQ(e.what(),
                   "the stroke is too short for its position to have a direction: it is 2.38e-07 "
                   "long at coordinates up to 1e+09");
    }
    EXPECT_THROW(decoding_path(far_and_tiny, {48, y_down}), input_error);
  }
  // Long enough for its resampled points to stay apart: every angle is a left turn's pi.
  const stroke far_and_short{{{1e9, 0}, {1e9 - 1e-4, 0}}, {}};
  for (double a : decoding_angles(far_and_short, {48, false})) EXPECT_NEAR(a, kPi, 1e-9);
  const stroke near_and_tiny{{{0, 0}, {-2.4e-7, 0}}, {}};
  for (double a : decoding_angles(near_and_tiny, {48, false})) EXPECT_EQ(a, kPi);
}

}  // namespace
}  // namespace vantrel::tool
