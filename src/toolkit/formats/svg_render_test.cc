/*
 * Checks the SVG picture of a decoded stroke, and the helpers that give each sample a word
 * position, a colour and a poor-fit mark. The results are built by hand, so their weights are
 * known exactly. position_weights is one flat list with a row per sample and a column per
 * character of the word, ^ and $ included, and the paths have one point more than there are
 * samples. The render tests pick elements out of the SVG text with regexes that depend on
 * attribute order.
 */
#include "vantrel/toolkit/svg_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

namespace vantrel::tool {
namespace {

// Five samples by the four characters of ^RU$, which suits a path of six points. The weights give
// positions 0, 1, 1, 2, 0: the tie at 0.4 goes to the lower position, and the last row, all zero,
// falls back to 0 although the last label is $.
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
  EXPECT_EQ(label_positions(two_letter_result()), (std::vector<int>{0, 1, 1, 2, 0}));
}

// Where the word's positions hold almost none of its probability, the
// picture shades those samples and says the stroke fits the word poorly.
TEST(RenderSvg, SaysWhereTheStrokeFitsTheWordPoorly) {
  decode_result r;
  r.word = "^9R7$";
  r.probability = 0.36;
  // Each row has five weights, one per character of ^9R7$. The first adds up to 0.36, the whole
  // probability, while the second reaches only 0.0015, about 0.4% of it.
  const std::vector<double> fits = {0.30, 0.06, 0, 0, 0};
  const std::vector<double> vanishes = {0.001, 0.0005, 0, 0, 0};
  for (int t = 0; t < 12; ++t) {
    // Sample 10 fits again, which splits the poor samples into two runs, 8 to 9 and 11.
    const std::vector<double>& row = t < 8 || t == 10 ? fits : vanishes;
    r.position_weights.insert(r.position_weights.end(), row.begin(), row.end());
  }
  EXPECT_EQ(poorly_fitted_samples(r), (std::vector<bool>{false, false, false, false, false, false, false, false,
                                                         true, true, false, true}));
  std::vector<point> path;
  for (int t = 0; t <= 12; ++t) path.push_back({double(t), 0});
  const std::string svg = render_svg({{}, path, r});
  EXPECT_NE(svg.find(">the stroke fits ^9R7$ poorly at samples 8 to 9 and 11</text>"), std::string::npos) << svg;
  const std::regex shade(R"re(<rect class="poor-fit" x="[0-9.]+" y="[0-9.]+" width="([0-9.]+)")re");
  std::vector<double> widths;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), shade); m != std::sregex_iterator(); ++m)
    widths.push_back(std::stod((*m)[1]));
  ASSERT_EQ(widths.size(), 2u);
  // One rectangle covers each run, so the run of two samples must be twice as wide as the run of
  // one.
  EXPECT_NEAR(widths[0], 2 * widths[1], 0.02);

  // A word that fits throughout, or a stroke no word fits (p = 0), has no such note.
  decode_result fits_well;
  fits_well.word = "^RU$";
  fits_well.probability = 0.9;
  // Each of the four rows adds up to 0.9; the second splits it as 0.5 and 0.4 between R and U, and
  // that still counts as a full fit.
  fits_well.position_weights = {0.9, 0, 0, 0, 0, 0.5, 0.4, 0, 0, 0, 0.9, 0, 0, 0, 0, 0.9};
  decode_result no_fit;
  no_fit.word = "^RU$";
  no_fit.fits = false;
  no_fit.position_weights.assign(16, 0.0);
  for (const decode_result& quiet : {fits_well, no_fit}) {
    EXPECT_EQ(poorly_fitted_samples(quiet), std::vector<bool>(4, false));
    const std::string plain = render_svg({{}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, quiet});
    EXPECT_EQ(plain.find("poor-fit"), std::string::npos) << quiet.probability;
  }
}

TEST(PositionColour, GivesEachPositionOfAWordItsOwnColour) {
  const int size = 10;
  for (int a = 0; a < size; ++a)
    for (int b = a + 1; b < size; ++b)
      EXPECT_NE(position_colour(a, size), position_colour(b, size)) << a << " " << b;
}

TEST(PositionColour, KeepsEveryLetterOfALongWordApart) {
  for (const int size : {14, 42}) {
    std::set<std::string> colours;
    for (int p = 0; p < size; ++p) colours.insert(position_colour(p, size));
    EXPECT_EQ(colours.size(), static_cast<std::size_t>(size));
    for (const std::string& c : colours) EXPECT_TRUE(std::regex_match(c, std::regex("#[0-9a-f]{6}"))) << c;
  }
}

// The legend of a 12-letter word wraps onto rows within the picture, and
// the panels move down below it.
TEST(RenderSvg, WrapsTheLegendOfALongWordInsideThePicture) {
  decode_result r;
  r.word = "^RURURURURURU$";
  r.probability = 1.0;
  // Twelve letters with ^ and $ make 14 positions, hence 14 swatches; three rows of weights go
  // with the four points.
  r.position_weights.assign(r.word.size() * 3, 0.0);
  const std::string svg = render_svg({{}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, r});
  const std::regex swatch(R"re(<rect x="([0-9.]+)" y="([0-9.]+)" width="14" height="14" rx="3")re");
  const std::regex name(R"re(<text x="([0-9.]+)" y="[0-9.]+" font-size="13">([^<]*)</text>)re");
  double lowest_swatch = 0;
  int swatches = 0;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), swatch); m != std::sregex_iterator(); ++m) {
    ++swatches;
    lowest_swatch = std::max(lowest_swatch, std::stod((*m)[2]) + 14);
  }
  EXPECT_EQ(swatches, 14);
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), name); m != std::sregex_iterator(); ++m)
    EXPECT_LE(std::stod((*m)[1]) + 7.2 * (*m)[2].length(), 980.0) << (*m)[2];
  std::smatch shift;
  // Stops the test if no shift is found, because the next checks read its number. With panels
  // starting at 106, the bound of 96 keeps more than 10 units free below the lowest swatch.
  ASSERT_TRUE(std::regex_search(svg, shift, std::regex(R"re(<g transform="translate\(0 ([0-9.]+)\)">)re")));
  // The panels and the plot's title start 106 below the top before the shift.
  EXPECT_LT(lowest_swatch, 96 + std::stod(shift[1]));
  // The picture grows by as much as the panels move: a shift of 40 would need a height of 600.00.
  EXPECT_NE(svg.find("height=\"" + std::to_string(560 + static_cast<int>(std::stod(shift[1]))) + ".00\""),
            std::string::npos);
  EXPECT_NE(svg.find("U letter 12"), std::string::npos);
}

TEST(RenderSvg, DrawsOneSegmentPerSampleInItsLabelsColour) {
  const decode_result r = two_letter_result();
  const std::string svg = render_svg({{}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}, r});
  const std::regex segment(R"re(<line class="segment" data-sample="(\d+)" data-label="(.)"[^>]* stroke="(#[0-9a-f]{6})")re");
  const std::vector<int> positions = label_positions(r);
  int count = 0;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), segment); m != std::sregex_iterator(); ++m, ++count) {
    const int t = std::stoi((*m)[1]);
    EXPECT_EQ(t, count);
    // The letter follows from the weights and not from r.labels: sample 4 has no weight, so it is
    // drawn as ^ while its label is $.
    EXPECT_EQ((*m)[2].str()[0], r.word[positions[t]]);
    EXPECT_EQ((*m)[3], position_colour(positions[t], 4));
  }
  EXPECT_EQ(count, 5);
  EXPECT_NE(svg.find("class=\"start\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"end\""), std::string::npos);
  EXPECT_NE(svg.find("^RU$   p = 0.900000"), std::string::npos);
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
