/*
 * Draws labelled practice strokes from a weighted dictionary and writes them as JSON lines. A word
 * is picked by weight, its letters become runs of noisy angles, and on request those angles are
 * walked into a pen path that replaces them. Words, run lengths and noise come from one seeded
 * engine in a fixed order, so an added or moved draw changes what follows.
 */
#include "vantrel/toolkit/stroke_generator.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace vantrel::tool {

namespace {

void check_generator_settings(const generator_settings& s) {
  if (s.strokes < 0) throw std::invalid_argument("the number of strokes is negative");
  // The range test is negated so that a NaN sigma, which fails both comparisons, is refused too.
  if (!(s.sigma >= 0 && s.sigma <= 10)) throw std::invalid_argument("sigma must lie in [0, 10]");
  if (s.min_samples < 1 || s.max_samples < s.min_samples || s.max_samples > 10000)
    throw std::invalid_argument("samples per letter must satisfy 1 <= min <= max <= 10000");
}

// One extra sample before the first letter and after the last, where the
// decoder places the start and end markers.
std::vector<double> noisy_angles(const std::string& word, const generator_settings& s,
                                 std::mt19937_64& rng) {
  std::normal_distribution<double> noise(0.0, s.sigma);
  std::uniform_int_distribution<int> run(s.min_samples, s.max_samples);
  std::vector<double> angles;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Drawn once per letter, outside the sample loop, so a '*' keeps one random direction for its
    // whole run.
    const double direction = letter_direction(word[i], rng);
    const bool at_an_end = i == 0 || i + 1 == word.size();
    // A one-letter word is both first and last, so it takes both extra samples: "RU" with runs of
    // 4 and 5 gives 5 + 6 = 11 angles, "D" with a run of 4 gives 6.
    const int samples = run(rng) + (at_an_end ? (word.size() == 1 ? 2 : 1) : 0);
    for (int k = 0; k < samples; ++k) angles.push_back(direction + noise(rng));
  }
  return angles;
}

std::vector<point> pen_path(const std::vector<double>& angles, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> step(0.5, 1.5);
  // Starting from the origin, n angles give n + 1 points, and segment k points along angle k
  // whatever its length.
  std::vector<point> path{{0.0, 0.0}};
  for (double a : angles) {
    const double length = step(rng);
    path.push_back({path.back().x + length * std::cos(a), path.back().y + length * std::sin(a)});
  }
  return path;
}

double rounded(double value) { return std::round(value * 1e4) / 1e4; }

}  // namespace

double letter_direction(char letter, std::mt19937_64& rng) {
  if (letter != '*') return char_to_angle(letter);
  return std::uniform_real_distribution<double>(0.0, 6.283185307179586)(rng);
}

std::vector<stroke_record> generate_labelled_strokes(const stringdist& dictionary,
                                                     const generator_settings& settings) {
  check_generator_settings(settings);
  std::vector<double> weights(dictionary.probs, dictionary.probs + dictionary.count);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::mt19937_64 rng(settings.seed);
  // The pen steps draw from an engine of their own, so that the points
  // trace exactly the strokes written as angles.
  std::mt19937_64 pen(settings.seed ^ 0x9e3779b97f4a7c15u);
  std::vector<stroke_record> out;
  for (int i = 0; i < settings.strokes; ++i) {
    const std::string word = dictionary.strings[pick(rng)];
    stroke_record record;
    record.id = i + 1;
    record.word = "^" + word + "$";
    record.shape.angles = noisy_angles(word, settings, rng);
    if (settings.points) {
      record.shape.points = pen_path(record.shape.angles, pen);
      // A record keeps one form of the shape; labelled_jsonl chooses what to write by whether
      // points is empty.
      record.shape.angles.clear();
    }
    out.push_back(std::move(record));
  }
  return out;
}

std::string labelled_jsonl(const std::vector<stroke_record>& strokes) {
  std::string out;
  for (const stroke_record& r : strokes) {
    // Strips the ^ and $ added by the generator: "^RU$" has size 4, so 2 characters are taken from
    // index 1.
    nlohmann::ordered_json line = {{"id", r.id}, {"word", r.word.substr(1, r.word.size() - 2)}};
    if (r.shape.points.empty()) {
      nlohmann::ordered_json angles = nlohmann::ordered_json::array();
      for (double a : r.shape.angles) angles.push_back(rounded(a));
      line["angles"] = std::move(angles);
    } else {
      nlohmann::ordered_json points = nlohmann::ordered_json::array();
      for (const point& p : r.shape.points) points.push_back({rounded(p.x), rounded(p.y)});
      line["points"] = std::move(points);
    }
    out += line.dump() + "\n";
  }
  return out;
}

}  // namespace vantrel::tool
