/*
 * Pins the progress text, whose time left is the remaining strokes divided by the rate so far.
 */
#include "vantrel/toolkit/progress_line.h"

#include <gtest/gtest.h>

namespace vantrel::tool {
namespace {

TEST(ProgressText, ShowsDoneTotalRateAndTimeLeft) {
  EXPECT_EQ(progress_text(250, 1000, 2.0), "250/1000 strokes, 125.0/s, 0:06 left");
  // 9990 strokes remain at 10 per second: 999 seconds, or 16:39.
  EXPECT_EQ(progress_text(10, 10000, 1.0), "10/10000 strokes, 10.0/s, 16:39 left");
  // Without a rate no time can be estimated, so dashes stand in.
  EXPECT_EQ(progress_text(0, 50, 0.0), "0/50 strokes, 0.0/s, -:-- left");
  EXPECT_EQ(progress_text(50, 50, 4.0), "50/50 strokes, 12.5/s, 0:00 left");
}

}  // namespace
}  // namespace vantrel::tool
