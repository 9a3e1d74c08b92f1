/*
 * Checks the label positions, the colours and the finished SVG text against one small decode
 * result. The expected segments are derived from label_positions and position_colour, which have
 * tests of their own, so the drawing test checks that the renderer agrees with them.
 */
#include "vantrel/toolkit/svg_render.h"

#include <gtest/gtest.h>

#include <regex>

namespace vantrel::tool {
namespace {

decode_result two_letter_result() {
  decode_result r;
  r.word = "^RU$";
  r.probability = 0.9;
  r.labels = "^RRU$";
  // Rows of four position weights per sample; row 2 ties R and U.
  r.position_weights = {0.9, 0.0, 0.0, 0.0,  //
                        0.1, 0.8, 0.1, 0.0,  //
                        0.0, 0.4, 0.4, 0.0,  //
                        0.0, 0.1, 0.7, 0.2,  //
                        0.0, 0.0, 0.0, 0.0};
  return r;
}

TEST(LabelPositions, TakesTheFirstStrongestPositionAndZeroWhenNoneWeighs) {
  // Row 2 ties at 0.4 and yields position 1, the lower index; the all-zero last row yields 0.
  EXPECT_EQ(label_positions(two_letter_result()), (std::vector<int>{0, 1, 1, 2, 0}));
}

TEST(PositionColour, GivesEachPositionOfAWordItsOwnColour) {
  const int size = 10;
  for (int a = 0; a < size; ++a)
    for (int b = a + 1; b < size; ++b)
      EXPECT_NE(position_colour(a, size), position_colour(b, size)) << a << " " << b;
}

TEST(RenderSvg, DrawsOneSegmentPerSampleInItsLabelsColour) {
  const decode_result r = two_letter_result();
  // Six points bound five segments, one for each of the five rows of weights.
  const std::string svg = render_svg({{}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}, r});
  // The pattern depends on attribute order, with the stroke colour after the label, and on
  // lowercase hex digits.
  const std::regex segment(R"re(<line class="segment" data-sample="(\d+)" data-label="(.)"[^>]* stroke="(#[0-9a-f]{6})")re");
  const std::vector<int> positions = label_positions(r);
  int count = 0;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), segment); m != std::sregex_iterator(); ++m, ++count) {
    const int t = std::stoi((*m)[1]);
    // Segments must appear in sample order, numbered from zero.
    EXPECT_EQ(t, count);
    EXPECT_EQ((*m)[2].str()[0], r.word[positions[t]]);
    EXPECT_EQ((*m)[3], position_colour(positions[t], 4));
  }
  // Without this count, an SVG in which the pattern matches nothing would pass the loop untested.
  EXPECT_EQ(count, 5);
  EXPECT_NE(svg.find("class=\"start\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"end\""), std::string::npos);
  EXPECT_NE(svg.find("^RU$   p = 0.900000"), std::string::npos);
  // The closing tag and its newline are 7 characters, so the last match at size - 7 means that
  // nothing follows it.
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

// The title is sized to what it holds: a 300-letter runner-up shows whole.
TEST(RenderSvg, ShowsALongRunnerUpWhole) {
  decode_result r = two_letter_result();
  const std::string long_word = "^" + std::string(300, 'R') + "$";
  r.top = {{"^RU$", 0.9, 0}, {long_word, 0.1, 1}};
  const std::string svg = render_svg({{}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}, r});
  EXPECT_NE(svg.find("runners-up: " + long_word + " 0.1000"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::tool
