/*
 * Supplies extra words for a dictionary's own words to compete with: all words of one or two
 * letters, words read from a file, or a larger set made from stroke shapes and random draws. Each
 * route leaves out words the dictionary already has and adds no word twice.
 */
#include "vantrel/toolkit/competitor_words.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "vantrel/input_error.h"
#include "vantrel/state_model.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/quoted_text.h"

namespace vantrel::tool {
namespace {

// The value is pi/4, an eighth of a full turn: the step from one direction letter to the next.
constexpr double kQuarterTurn = 0.7853981633974483;
// Words of one to five letters over eight directions, 37448 in all.
constexpr std::size_t kWordsUpToFiveLetters = 8 + 64 + 512 + 4096 + 32768;

}  // namespace

std::vector<std::string> short_competitors(const std::vector<std::string>& dictionary) {
  const std::set<std::string> given(dictionary.begin(), dictionary.end());
  std::vector<std::string> out;
  auto add = [&](std::string word) {
    if (!given.contains(word)) out.push_back(std::move(word));
  };
  for (char a : std::string_view(kDirections)) add(std::string(1, a));
  for (char a : std::string_view(kDirections))
    for (char b : std::string_view(kDirections)) add(std::string{a, b});
  return out;
}

std::vector<std::string> parse_competitor_words(std::string_view text, const std::string& file,
                                                const std::vector<std::string>& dictionary) {
  std::set<std::string> taken(dictionary.begin(), dictionary.end());
  std::vector<std::string> out;
  for (const numbered_line& line : split_jsonl(text)) {
    const std::size_t first = line.text.find_first_not_of(" \t\r");
    const std::size_t last = line.text.find_last_not_of(" \t\r");
    const std::string word(line.text.substr(first, last + 1 - first));
    for (char c : word)
      if (direction_index(c) < 0)
        throw input_error(file + ":" + std::to_string(line.number) + ": " + quoted_text(word) +
                          " is not a direction-word (letters of " + kDirections + ")");
    // The set starts out with the dictionary, so one insert rejects both its words and repeats
    // within the file, while the output keeps the file's order.
    if (taken.insert(word).second) out.push_back(word);
  }
  return out;
}

std::string collapsed_shape(std::span<const double> angles) {
  std::string out;
  for (double a : angles) {
    // Rounds to the nearest direction. The remainder keeps the sign, so the next line lifts it:
    // -0.8 rounds to -1 and becomes 7, while a full turn rounds to 8 and becomes 0.
    const int d = static_cast<int>(std::lround(a / kQuarterTurn)) % kNumDirections;
    const char letter = kDirections[(d + kNumDirections) % kNumDirections];
    // Runs of one direction shrink to a single letter, so the shape does not depend on how long
    // each side is.
    if (out.empty() || out.back() != letter) out += letter;
  }
  return out;
}

std::vector<std::string> large_dictionary_competitors(const std::vector<std::string>& dictionary,
                                                      const std::vector<std::vector<double>>& strokes, int count,
                                                      std::uint64_t seed) {
  std::set<std::string> taken(dictionary.begin(), dictionary.end());
  std::map<std::string, int> frequency;
  for (const std::vector<double>& s : strokes) ++frequency[collapsed_shape(s)];
  std::vector<std::pair<int, std::string>> shapes;
  for (const auto& [word, n] : frequency)
    if (!taken.contains(word)) shapes.push_back({-n, word});
  std::sort(shapes.begin(), shapes.end());
  std::vector<std::string> out;
  for (const auto& shape : shapes) {
    // Shapes may take up to half the places, rounded down: 2 of 5.
    if (static_cast<int>(out.size()) >= count / 2) break;
    out.push_back(shape.second);
    taken.insert(shape.second);
  }
  // Random words fill the rest; there are far more of 1 to 5 letters than
  // any count asked for here, so the draw ends.
  std::mt19937_64 rng(seed);
  // Once all short words are taken, the set holds at least that many entries, so the loop ends
  // even if count is out of reach.
  while (static_cast<int>(out.size()) < count && taken.size() < kWordsUpToFiveLetters) {
    std::string word(1 + rng() % 5, ' ');
    // The engine's sequence is fixed by the C++ standard, and plain remainders keep the words the
    // same for a given seed, which library distributions would not promise.
    for (char& c : word) c = kDirections[rng() % kNumDirections];
    if (taken.insert(word).second) out.push_back(word);
  }
  return out;
}

}  // namespace vantrel::tool
