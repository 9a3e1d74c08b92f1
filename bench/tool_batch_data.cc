// Writes a seeded synthetic dictionary and a JSON Lines file of labelled pen
// strokes spelling its words, for vantrel-tool's benchmarks and examples.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tool_stroke_synth.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace {

// Copies the strings out, because the word list that holds them is destroyed on return.
std::vector<std::string> words_of(const std::string& dictionary_path) {
  const vantrel::word_list list = vantrel::read_dictionary(dictionary_path.c_str());
  return std::vector<std::string>(list.get().strings, list.get().strings + list.size());
}

// Keeps one decimal, so 12.345 becomes 123.45, then 123, then 12.3.
double rounded(double v) { return std::round(v * 10.0) / 10.0; }

std::string stroke_line(int id, const std::string& word, std::mt19937_64& rng) {
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  for (const vantrel::tool::point& p : vantrel::bench::synthesize_stroke(word, rng))
    points.push_back({rounded(p.x), rounded(p.y)});
  // ordered_json keeps the keys in this order, and dump() without an indent puts no line break in
  // the text, so each stroke stays one JSON Lines record.
  const nlohmann::ordered_json line = {{"id", id}, {"word", word}, {"points", points}};
  return line.dump();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Writes a synthetic dictionary and labelled strokes (JSON Lines).");
  std::string dictionary_out, strokes_out, dictionary_in;
  int words = 10000, strokes = 10000, min_length = 2, max_length = 6;
  unsigned seed = 1;
  app.add_option("--dictionary-out", dictionary_out, "dictionary file to write");
  app.add_option("--dictionary-in", dictionary_in, "take the words from this dictionary instead");
  app.add_option("--strokes-out", strokes_out, "JSON Lines file to write")->required();
  app.add_option("--words", words, "words to generate")->capture_default_str();
  app.add_option("--strokes", strokes, "strokes to generate")->capture_default_str();
  app.add_option("--min-length", min_length)->capture_default_str();
  app.add_option("--max-length", max_length)->capture_default_str();
  app.add_option("--seed", seed)->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  // One generator feeds the words, then the weights, then the strokes, so the order of these steps
  // is part of what a seed reproduces. With --dictionary-in the first two draw nothing, and the
  // strokes start from the seed's first draw.
  std::mt19937_64 rng(seed);
  std::vector<std::string> vocabulary;
  if (dictionary_in.empty()) {
    vocabulary = vantrel::bench::random_words(words, min_length, max_length, rng);
    std::ofstream(dictionary_out) << vantrel::bench::dictionary_text(vocabulary, rng);
  } else {
    vocabulary = words_of(dictionary_in);
  }
  // Both bounds are inclusive, hence the - 1; the vocabulary must not be empty, or the unsigned
  // size would wrap. Words are picked uniformly and may repeat, whatever their weights.
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
  std::ofstream out(strokes_out);
  for (int i = 0; i < strokes; ++i) out << stroke_line(i + 1, vocabulary[pick(rng)], rng) << "\n";
  return out ? 0 : 1;
}
