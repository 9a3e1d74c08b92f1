/*
 * Checks the byte order mark and nesting helpers on literal text, without reading any input.
 */
#include "vantrel/toolkit/input_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::tool {
namespace {

TEST(WithoutByteOrderMark, SkipsOneLeadingMark) {
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(without_byte_order_mark("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
  // Two of the three bytes are not a mark and stay.
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB"), "\xEF\xBB");
}

TEST(TooDeepAt, CountsBracketsOutsideStrings) {
  struct depth_case {
    std::string text;
    int max_depth;
    std::size_t at;
  };
  const std::size_t never = std::string_view::npos;
  // In the second row the brackets at offsets 0, 11 and 12 open levels 1, 2 and 3, so a limit of 2
  // is passed at 12. In the last row offset 64 is the 65th bracket.
  const depth_case cases[] = {
      {R"({"points": [[0, 0], [1, 1]]})", 3, never},
      {R"({"points": [[0, 0], [1, 1]]})", 2, 12},
      {R"({"id": "[[[[[[", "a": [1]})", 2, never},
      {R"({"id": "\"[[[[", "a": [1]})", 2, never},  // an escaped quote does not end the string
      {"[[]][[]]", 2, never},
      {std::string(100'000, '['), kMaxJsonDepth, static_cast<std::size_t>(kMaxJsonDepth)},
  };
  for (const depth_case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(too_deep_at(c.text, c.max_depth), c.at);
  }
}

}  // namespace
}  // namespace vantrel::tool
