/*
 * Draws a decoded stroke as a standalone SVG: title, colour legend, the stroke coloured by label,
 * and a plot of position weights over the samples. render_svg picks one position per sample from
 * the weight table and hands that list to both panels, so their labels agree. Colours come from
 * position_colour throughout, which ties legend, segments and curves together. SVG paints in
 * document order, so the order in which strings are appended decides what covers what. The input
 * needs a non-empty path.
 */
#include "vantrel/toolkit/svg_render.h"

#include "vantrel/format_string.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vantrel::tool {

namespace {

// The canvas: a title band, then the stroke panel and the weight plot side by side.
constexpr double kWidth = 980, kHeight = 560;
constexpr double kPanelTop = 110, kPanelBottom = 520;
constexpr double kStrokeLeft = 30, kStrokeRight = 470;
constexpr double kPlotLeft = 560, kPlotRight = 950;

// SVG's y axis points down, so `top` is the smaller number.
struct box {
  double left, top, right, bottom;
};

// Used for coordinates; two decimals keep the output short and are finer than a pixel at the
// nominal size.
std::string number(double v) { return format_string("%.2f", v); }

std::string six_digits(double v) { return format_string("%.6f", v); }

// Single quotes stay as they are, so an attribute holding escaped text must be in double quotes.
// Bytes of multi-byte characters pass unchanged, as the four replaced characters are ASCII.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// `text` is escaped here, but `style` goes in as it is and must be finished attribute text.
std::string text_at(double x, double y, const std::string& text, const std::string& style = "") {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"" + (style.empty() ? "" : " " + style) +
         ">" + escaped(text) + "</text>\n";
}

std::string line_at(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\" " + style + "/>\n";
}

// The first and last characters of the word are boundary symbols, so letters count from 1. For
// "^GO$" the names are "^ before the word", "G letter 1", "O letter 2" and "$ after the word".
std::string position_name(const std::string& word, int p) {
  const std::string symbol(1, word[static_cast<std::size_t>(p)]);
  if (p == 0) return symbol + " before the word";
  if (p + 1 == static_cast<int>(word.size())) return symbol + " after the word";
  return symbol + " letter " + std::to_string(p);
}

// Maps y-up stroke coordinates into a panel, keeping the aspect ratio.
struct stroke_frame {
  // min_x and max_y are the stroke coordinates that land on the top left corner of the drawing;
  // max_y, because y is flipped.
  double scale, offset_x, offset_y, max_y, min_x;

  stroke_frame(const std::vector<point>& points, box panel) {
    // The bounds start at the opposite extremes, so the first point replaces them all.
    double min_y = std::numeric_limits<double>::max();
    min_x = min_y;
    double max_x = std::numeric_limits<double>::lowest();
    max_y = max_x;
    for (const point& p : points) {
      min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
    const double width = panel.right - panel.left, height = panel.bottom - panel.top;
    const double dx = max_x - min_x, dy = max_y - min_y;
    // The tighter direction sets the scale. In a panel of 400 by 370, a stroke 2 wide and 1 high
    // allows 200 and 370, so 200 is used. A direction without extent would divide by zero, so it
    // sets no limit.
    scale = std::min(dx > 0 ? width / dx : std::numeric_limits<double>::max(),
                     dy > 0 ? height / dy : std::numeric_limits<double>::max());
    // All points coincide, and a scale that large would be useless; 1 puts them in the middle of
    // the panel.
    if (scale == std::numeric_limits<double>::max()) scale = 1.0;
    // Half of the unused space goes on either side. In the example above the drawing is 200 high,
    // which leaves 85 above and below.
    offset_x = panel.left + (width - dx * scale) / 2;
    offset_y = panel.top + (height - dy * scale) / 2;
  }
  double x(const point& p) const { return offset_x + (p.x - min_x) * scale; }
  double y(const point& p) const { return offset_y + (max_y - p.y) * scale; }
};

std::string draw_title(const decode_result& result) {
  std::string out = text_at(kStrokeLeft, 42, result.word + "   p = " + six_digits(result.probability),
                            "font-size=\"26\" font-weight=\"bold\"");
  std::string others;
  // Starts at 1 because the heading already shows the decoded word. `others` is empty on the first
  // pass, which selects the "runners-up: " prefix over a comma.
  for (std::size_t i = 1; i < result.top.size(); ++i) {
    others += format_string("%s%s %.4f", others.empty() ? "runners-up: " : ",   ",
                            result.top[i].word.c_str(), result.top[i].probability);
  }
  out += text_at(kStrokeLeft, 66, others, "font-size=\"14\" fill=\"#555555\"");
  return out;
}

// The legend runs in rows across the picture, each entry a swatch and its
// position's name; the rows below the first push the panels down.
constexpr double kLegendTop = 80, kLegendRow = 22, kLegendRight = kWidth - 30;

// `rows` starts at 1 because the fixed layout has room for one row; render_svg shifts the panels
// for those beyond it.
struct legend {
  std::string svg;
  int rows = 1;
};

legend draw_legend(const std::string& word) {
  legend out;
  double x = kStrokeLeft;
  double y = kLegendTop;
  for (int p = 0; p < static_cast<int>(word.size()); ++p) {
    const std::string name = position_name(word, p);
    // An estimate of 7.2 units per byte, as the real text width is not known here. "G letter 1"
    // has 10 characters, so it takes 72, and the next entry starts 102 further right.
    const double name_width = 7.2 * static_cast<double>(name.size());
    // The first condition keeps an entry too wide for a row from wrapping when it already stands
    // at the left edge, which would leave an empty row.
    if (x > kStrokeLeft && x + 19 + name_width > kLegendRight) {
      x = kStrokeLeft;
      y += kLegendRow;
      ++out.rows;
    }
    out.svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) +
               "\" width=\"14\" height=\"14\" rx=\"3\" fill=\"" +
               position_colour(p, static_cast<int>(word.size())) + "\"/>\n";
    out.svg += text_at(x + 19, y + 12, name, "font-size=\"13\"");
    x += 30 + name_width;
  }
  return out;
}

std::string draw_stroke(const render_input& input, const std::vector<int>& positions) {
  // Drawn 20 units inside the border, so that the end markers, up to 8 units from their point,
  // stay within the frame.
  const box panel{kStrokeLeft + 20, kPanelTop + 20, kStrokeRight - 20, kPanelBottom - 20};
  // The frame is fitted to the path and the raw samples together, so both share one mapping and
  // neither runs out of the panel.
  std::vector<point> all = input.path;
  all.insert(all.end(), input.raw.begin(), input.raw.end());
  const stroke_frame frame(all, panel);
  const int word_size = static_cast<int>(input.result.word.size());

  std::string out = "<rect x=\"" + number(kStrokeLeft) + "\" y=\"" + number(kPanelTop) +
                    "\" width=\"" + number(kStrokeRight - kStrokeLeft) + "\" height=\"" +
                    number(kPanelBottom - kPanelTop) + "\" fill=\"#fafafa\" stroke=\"#dddddd\"/>\n";
  // The pen trace goes in before the coloured segments, so it lies beneath them.
  if (!input.raw.empty()) {
    out += "<polyline class=\"pen\" fill=\"none\" stroke=\"#c8c8c8\" stroke-width=\"1.5\" points=\"";
    for (const point& p : input.raw) out += number(frame.x(p)) + "," + number(frame.y(p)) + " ";
    out += "\"/>\n";
    for (const point& p : input.raw)
      out += "<circle class=\"pen-sample\" cx=\"" + number(frame.x(p)) + "\" cy=\"" + number(frame.y(p)) +
             "\" r=\"2.5\" fill=\"#b0b0b0\"/>\n";
  }
  // Segment t runs from point t to point t + 1 in the colour of sample t, so n points give at most
  // n - 1 segments. Writing t + 1 < size avoids the unsigned wrap that size - 1 would have on an
  // empty path.
  for (std::size_t t = 0; t + 1 < input.path.size() && t < positions.size(); ++t) {
    const int p = positions[t];
    out += "<line class=\"segment\" data-sample=\"" + std::to_string(t) + "\" data-label=\"" +
           escaped(std::string(1, input.result.word[static_cast<std::size_t>(p)])) +
           "\" x1=\"" + number(frame.x(input.path[t])) + "\" y1=\"" + number(frame.y(input.path[t])) +
           "\" x2=\"" + number(frame.x(input.path[t + 1])) + "\" y2=\"" +
           number(frame.y(input.path[t + 1])) + "\" stroke=\"" + position_colour(p, word_size) +
           "\" stroke-width=\"5\" stroke-linecap=\"round\"/>\n";
  }
  // front() and back() are undefined on an empty vector, hence the need for at least one path
  // point. The markers come last to stay on top of the segments.
  const point start = input.path.front(), end = input.path.back();
  out += "<circle class=\"start\" cx=\"" + number(frame.x(start)) + "\" cy=\"" + number(frame.y(start)) +
         "\" r=\"8\" fill=\"#2e7d32\" stroke=\"white\" stroke-width=\"2\"/>\n";
  out += text_at(frame.x(start) + 11, frame.y(start) - 9, "start", "font-size=\"13\" fill=\"#2e7d32\"");
  out += "<rect class=\"end\" x=\"" + number(frame.x(end) - 7) + "\" y=\"" + number(frame.y(end) - 7) +
         "\" width=\"14\" height=\"14\" fill=\"#b71c1c\" stroke=\"white\" stroke-width=\"2\"/>\n";
  out += text_at(frame.x(end) + 11, frame.y(end) + 18, "end", "font-size=\"13\" fill=\"#b71c1c\"");
  return out;
}

// The runs [first, last] of samples at which the word fits the stroke poorly.
std::vector<std::pair<int, int>> runs_of(const std::vector<bool>& marked) {
  // A marked sample extends the last run if that ended just before it, and otherwise opens a new
  // one: false, true, true, false, true gives {1, 2} and {4, 4}.
  std::vector<std::pair<int, int>> runs;
  for (int t = 0; t < static_cast<int>(marked.size()); ++t) {
    if (!marked[static_cast<std::size_t>(t)]) continue;
    if (!runs.empty() && runs.back().second == t - 1)
      runs.back().second = t;
    else
      runs.push_back({t, t});
  }
  return runs;
}

// "samples 8 to 46", "sample 3", "samples 2 to 4 and 9 to 12"
std::string samples_text(const std::vector<std::pair<int, int>>& runs) {
  std::string out;
  // Counts samples, not runs, to choose singular or plural: the runs {3, 3} and {7, 7} give
  // "samples 3 and 7".
  int samples = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto [first, last] = runs[i];
    samples += last - first + 1;
    // "and" goes before the last run and commas before the others, as in "2 to 4, 6 and 9 to 12".
    if (i > 0) out += i + 1 == runs.size() ? " and " : ", ";
    out += first == last ? std::to_string(first) : std::to_string(first) + " to " + std::to_string(last);
  }
  return (samples == 1 ? "sample " : "samples ") + out;
}

// The shading under the samples the word fits poorly, drawn first.
std::string draw_poor_fit_shading(const std::vector<std::pair<int, int>>& runs, const box& plot, double band) {
  std::string out;
  // Both ends of a run are included, hence the + 1: samples 2 to 4 cover three cells.
  for (const auto& [first, last] : runs)
    out += "<rect class=\"poor-fit\" x=\"" + number(plot.left + first * band) + "\" y=\"" + number(plot.top) +
           "\" width=\"" + number((last - first + 1) * band) + "\" height=\"" + number(plot.bottom - plot.top) +
           "\" fill=\"#fdecea\"/>\n";
  return out;
}

// What the shading means, drawn last, over the lines, so that weights near 0
// read as a word that fits poorly, not as a broken plot.
std::string draw_poor_fit_note(const decode_result& result, const std::vector<std::pair<int, int>>& runs,
                               const box& plot) {
  // Also keeps samples_text from being called without runs, when it would name no samples.
  if (runs.empty()) return {};
  std::string out;
  // On a white ground, so that the lines beneath do not cross the words.
  out += "<rect x=\"" + number(plot.left + 2) + "\" y=\"" + number(plot.top + 2) + "\" width=\"" +
         number(plot.right - plot.left - 4) + "\" height=\"36\" fill=\"white\" fill-opacity=\"0.85\"/>\n";
  out += text_at(plot.left + 6, plot.top + 16, "the stroke fits " + result.word + " poorly at " + samples_text(runs),
                 "class=\"poor-fit-note\" font-size=\"13\" fill=\"#b71c1c\"");
  out += text_at(plot.left + 6, plot.top + 32, "(its positions hold under 1% of p there: the labels are guesses)",
                 "font-size=\"12\" fill=\"#b71c1c\"");
  return out;
}

// Paints from back to front: shading, grid, axes, curves, label band, and the note on top.
std::string draw_weight_plot(const decode_result& result, const std::vector<int>& positions) {
  // The 60 units below the plot hold the tick numbers, the axis title and the label band, which
  // ends 58 below the axis.
  const box plot{kPlotLeft, kPanelTop + 10, kPlotRight, kPanelBottom - 60};
  // Can be 0 when there are no weights. The cell width then divides by 1, and the loops over
  // samples do nothing.
  const int steps = static_cast<int>(positions.size());
  const int word_size = static_cast<int>(result.word.size());
  // Sample t sits in the middle of its cell, over its cell of the label band.
  const double band = (plot.right - plot.left) / std::max(1, steps);
  // The half step centres a sample in its cell: 39 samples in the 390 wide plot make cells of 10,
  // and sample 0 sits 5 from the left edge.
  const auto x_of = [&](double t) { return plot.left + (t + 0.5) * band; };
  // Weight 0 lies on the axis and weight 1 at the top. The plot is 340 high, so 0.25 is drawn 85
  // above the axis.
  const auto y_of = [&](double w) { return plot.bottom - w * (plot.bottom - plot.top); };

  const std::vector<std::pair<int, int>> poor_runs = runs_of(poorly_fitted_samples(result));
  std::string out = draw_poor_fit_shading(poor_runs, plot, band);
  for (int i = 0; i <= 4; ++i) {
    const double w = i / 4.0;
    out += line_at(plot.left, y_of(w), plot.right, y_of(w), "stroke=\"#e6e6e6\"");
    out += text_at(plot.left - 8, y_of(w) + 4, number(w), "font-size=\"12\" text-anchor=\"end\"");
  }
  // Aims at about eight tick numbers: 50 samples give a step of 6, with ticks 0, 6, up to 48. The
  // lower bound of 1 keeps the loop moving when there are fewer than 8 samples.
  const int tick_every = std::max(1, steps / 8);
  for (int t = 0; t < steps; t += tick_every)
    out += text_at(x_of(t), plot.bottom + 18, std::to_string(t), "font-size=\"12\" text-anchor=\"middle\"");
  out += line_at(plot.left, plot.bottom, plot.right, plot.bottom, "stroke=\"#333333\"");
  out += line_at(plot.left, plot.top, plot.left, plot.bottom, "stroke=\"#333333\"");
  out += text_at((plot.left + plot.right) / 2, plot.bottom + 36, "sample",
                 "font-size=\"13\" text-anchor=\"middle\"");
  // Written out by hand because the text has to turn about its own anchor: it is moved there first
  // and then rotated, which text_at's x and y do not offer.
  out += "<text font-size=\"13\" text-anchor=\"middle\" transform=\"translate(" + number(plot.left - 42) +
         " " + number((plot.top + plot.bottom) / 2) + ") rotate(-90)\">combined weight</text>\n";
  out += text_at(plot.left, kPanelTop - 4, "weight of each position of " + result.word + " over time",
                 "font-size=\"14\" fill=\"#333333\"");

  for (int p = 0; p < word_size; ++p) {
    out += "<polyline class=\"weight\" fill=\"none\" stroke-width=\"2.5\" stroke-linejoin=\"round\" stroke=\"" +
           position_colour(p, word_size) + "\" points=\"";
    // The weights are stored row by row, one row per sample: with a word of 4 symbols, sample 2
    // and position 1 are at index 2 * 4 + 1 = 9. `steps` counts complete rows, so the index stays
    // in range.
    for (int t = 0; t < steps; ++t)
      out += number(x_of(t)) + "," +
             number(y_of(result.position_weights[static_cast<std::size_t>(t * word_size + p)])) + " ";
    out += "\"/>\n";
  }
  // The chosen label of every sample, as a coloured band under the axis.
  out += text_at(plot.left - 8, plot.bottom + 57, "labels", "font-size=\"12\" text-anchor=\"end\"");
  for (int t = 0; t < steps; ++t)
    out += "<rect class=\"label\" x=\"" + number(plot.left + t * band) + "\" y=\"" + number(plot.bottom + 48) +
           "\" width=\"" + number(band) + "\" height=\"10\" fill=\"" +
           position_colour(positions[static_cast<std::size_t>(t)], word_size) + "\"/>\n";
  return out + draw_poor_fit_note(result, poor_runs, plot);
}

// A hue for every letter after the first nine, each far from the ones
// before it (a golden-angle walk round the colour wheel, at three lightnesses).
std::string generated_colour(int k) {
  // Dividing by 60 gives the hue in sixths of the wheel, from 0 up to but not including 6. For k =
  // 9 the angle is 157.57 degrees, so the value is about 2.63, in sector 2.
  const double hue = std::fmod(k * 137.50776405003785, 360.0) / 60.0;
  const double lightness[] = {0.42, 0.58, 0.32};
  const double l = lightness[k % 3];
  // The usual HSL to RGB conversion with saturation 0.7. For k = 9 the lightness is 0.42, which
  // gives a chroma of 0.588.
  const double chroma = (1 - std::fabs(2 * l - 1)) * 0.7;
  const double second = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
  const int sector = static_cast<int>(hue) % 6;
  // Which channel gets the full chroma, which the second value and which none depends on the
  // sector.
  const double rgb_of_sector[6][3] = {{chroma, second, 0}, {second, chroma, 0}, {0, chroma, second},
                                      {0, second, chroma}, {second, 0, chroma}, {chroma, 0, second}};
  // Added to the three channels to reach the wanted lightness. For k = 9 it is 0.126, and the
  // colour comes out as #20b67e.
  const double m = l - chroma / 2;
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround((rgb_of_sector[sector][0] + m) * 255)),
                static_cast<int>(std::lround((rgb_of_sector[sector][1] + m) * 255)),
                static_cast<int>(std::lround((rgb_of_sector[sector][2] + m) * 255)));
  return text;
}

}  // namespace

// Picks the heaviest position of each complete row. The comparison is strict, so a tie goes to the
// earlier position and a row of zeros to position 0: {0, 0.2, 0.7, 0.1} gives 2.
std::vector<int> label_positions(const decode_result& result) {
  const std::size_t n = result.word.size();
  std::vector<int> positions;
  // Without n > 0 an empty word would never advance `row`. An incomplete row at the end is
  // ignored. poorly_fitted_samples walks the rows in the same way, so both results have one entry
  // per sample.
  for (std::size_t row = 0; n > 0 && row + n <= result.position_weights.size(); row += n) {
    int best = 0;
    double best_weight = 0.0;
    for (std::size_t p = 0; p < n; ++p)
      if (result.position_weights[row + p] > best_weight) {
        best_weight = result.position_weights[row + p];
        best = static_cast<int>(p);
      }
    positions.push_back(best);
  }
  return positions;
}

// Marks a sample when the weights of its row add up to less than a set share of the word's
// probability. Measuring against that probability, and not a fixed number, keeps an unlikely word
// from being marked for its small weights alone.
std::vector<bool> poorly_fitted_samples(const decode_result& result) {
  const std::size_t n = result.word.size();
  std::vector<bool> poor;
  for (std::size_t row = 0; n > 0 && row + n <= result.position_weights.size(); row += n) {
    double total = 0.0;
    for (std::size_t p = 0; p < n; ++p) total += result.position_weights[row + p];
    poor.push_back(total < kPoorFitShare * result.probability);
  }
  return poor;
}

// The two boundary positions are grey, and letters take the fixed palette before generated
// colours. Position 1 uses entry 0, and position 10 is the first to reach generated_colour, with k
// = 9. `word_size` must be that of the whole word, or the last position gets a letter's colour.
std::string position_colour(int position, int word_size) {
  static constexpr const char* letters[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                            "#8c564b", "#e377c2", "#17becf", "#bcbd22"};
  if (position == 0) return "#9e9e9e";
  if (position + 1 == word_size) return "#424242";
  const int letter = position - 1;
  return letter < static_cast<int>(std::size(letters)) ? letters[letter]
                                                        : generated_colour(letter);
}

std::string render_svg(const render_input& input) {
  const std::vector<int> positions = label_positions(input.result);
  // Built before the header is written, because the number of legend rows decides the height of
  // the picture.
  const legend key = draw_legend(input.result.word);
  // Three rows of legend shift the panels by 44 and make the picture 604 high.
  const double shift = (key.rows - 1) * kLegendRow;
  const double height = kHeight + shift;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(height) +
         "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  out += "<title>" + escaped(input.result.word) + " decoded</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += draw_title(input.result);
  out += key.svg;
  // Moving the panels as a group lets their drawing code keep its fixed coordinates. The closing
  // tag below depends on the same condition, so the two must change together.
  if (shift > 0) out += "<g transform=\"translate(0 " + number(shift) + ")\">\n";
  out += draw_stroke(input, positions);
  out += draw_weight_plot(input.result, positions);
  if (shift > 0) out += "</g>\n";
  out += "</svg>\n";
  return out;
}

}  // namespace vantrel::tool
