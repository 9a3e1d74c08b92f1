// Decoding a drawing of several strokes against a character table.
//
// Each stroke is decoded once against the table's distinct stroke words,
// all equally likely, which gives p(word | stroke) for every word; with
// equal priors that is the stroke's likelihood given the word, up to a
// factor common to every word. A "*" stroke, of any type, is not decoded
// as a word: its likelihood is the mean of the decoded words' (a stroke of
// one of them, each as likely), which stays on the same scale whatever the
// model, where a learned model's one uniform state for '*' does not. An entry's score is its weight times the
// product over strokes of the likelihood of its own word for that stroke,
// kept as a sum of logs (in stroke order) so that long entries do not
// underflow; scores are normalised over the entries that the drawing could
// be: those with exactly its strokes (decode), or those starting with them
// (candidates while the drawing goes on).
//
//   vantrel::tool::character_decoder dec(vantrel::tool::character_table::read("characters.txt"), {}, {});
//   vantrel::tool::character_session drawing(dec);
//   drawing.add_stroke(first);                       // one stroke's decode
//   auto shown = drawing.candidates(5);               // entries starting with it
//   drawing.add_stroke(second);                      // the cost of one depth of the trie
//   auto done = drawing.complete(5);                  // entries of exactly two strokes
#ifndef VANTREL_TOOL_CHARACTER_DECODER_H
#define VANTREL_TOOL_CHARACTER_DECODER_H

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/toolkit/character_table.h"
#include "vantrel/toolkit/stroke.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// One stroke decoded against the stroke words.
struct stroke_reading {
  decode_result result;  // its own best word and labels; result.top ranks every stroke word but *
  // Per stroke word (index into stroke_words()): the log of its posterior,
  // -inf when that is 0.
  std::vector<double> log_posteriors;
};

struct character_candidate {
  int entry = 0;
  double probability = 0.0;
};

struct character_result {
  int best = -1;             // the best entry; -1 when none fits
  double probability = 0.0;  // its posterior
  std::vector<character_candidate> top;  // best first, ties in entry order
  // No entry of the table can be the drawing with weight: none has its
  // strokes, or every one holds a word a stroke gives no weight.
  bool fits = true;
};

class character_decoder {
 public:
  // Throws std::invalid_argument for bad settings.
  character_decoder(character_table table, const model_settings& settings, const shape_options& shape);

  const character_table& table() const { return table_; }
  const decoder& stroke_decoder() const { return strokes_; }
  const shape_options& shape() const { return shape_; }

  // Throws input_error "stroke N: what" (N from 1 = `position` + 1) for a
  // stroke without length.
  stroke_reading read_stroke(const stroke& s, int position) const;
  // The same for a stroke decoded already by stroke_decoder(), every word ranked.
  stroke_reading reading_of(decode_result result) const;

  // Among entries of exactly as many strokes as `readings`.
  character_result decode(std::span<const stroke_reading> readings, int top) const;
  // Among entries that start with as many strokes as `readings` (every
  // entry for none).
  character_result candidates(std::span<const stroke_reading> readings, int top) const;

 private:
  friend class character_session;
  // The entries of exactly `depth` strokes (`complete`) or of at least that
  // many, scored by the trie nodes' scores to that depth.
  character_result rank(const std::vector<double>& node_scores, int depth, bool complete, int top) const;

  character_table table_;
  std::vector<double> log_weights_;
  std::unordered_map<std::string, int> word_ids_;  // marked stroke word -> its index
  int any_stroke_ = -1;                            // the index of "*", if a stroke word
  decoder strokes_;
  shape_options shape_;
};

// A drawing that grows a stroke at a time. Adding a stroke scores the
// trie's nodes one depth deeper from the ones it keeps, so its cost does not
// grow with the strokes before it.
class character_session {
 public:
  explicit character_session(const character_decoder& dec);

  void add_stroke(const stroke& s);  // throws input_error as read_stroke
  void add_reading(stroke_reading reading);
  void undo_stroke();  // nothing when there is none
  void clear();

  const std::vector<stroke_reading>& readings() const { return readings_; }
  character_result candidates(int top) const;  // entries that start with the strokes so far
  character_result complete(int top) const;    // entries of exactly these strokes

 private:
  const character_decoder* dec_;
  std::vector<stroke_reading> readings_;
  std::vector<double> node_scores_;  // valid to the depth of the strokes so far
};

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_CHARACTER_DECODER_H
