// The decoder object for embedders: built once from a word list, then
// decoding any number of strokes. decode() is const and may be called from
// several threads at once.
//
//   vantrel::word_list dict = vantrel::read_dictionary("dict.txt");
//   vantrel::decoder dec(dict.get());
//   vantrel::decode_result r = dec.decode({0.1, 0.0, -0.1, 1.5, 1.6, 1.7});
//   // r.word == "^RU$", r.probability ≈ 0.944522, r.labels == "^RRUU$"
#ifndef VANTREL_DECODER_H
#define VANTREL_DECODER_H

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vantrel/available_cores.h"
#include "vantrel/cancellation.h"
#include "vantrel/decoder_index.h"
#include "vantrel/model_settings.h"
#include "vantrel/vantrel.h"

#pragma GCC visibility push(default)

namespace vantrel {

struct word_probability {
  std::string word;    // marked word, "^RU$"
  double probability;  // combined weight of its start entry at step 0
  int entry;           // index of that start entry in the relation (a learned model's: of the words spelled in states)
};

struct decode_options {
  int top = 0;                    // rank this many words (0: none)
  // Keep the best word's combined weights per step. These need every step's
  // total over all entries: two to three times the time, and rows kept or
  // recomputed; without them the labels come from the best word's own
  // entries, with the same result. (A learned model over many words then
  // normalises groups of words apart: the same word, ranking and labels,
  // and weights equal to within (8 T + 32 + words) * 2^-52 of each other,
  // relative, for T samples; see docs/learned-model-groups.md.)
  bool position_weights = false;
  int threads = 0;                // 1: this thread only; n: at most n; 0: every core. Same result
  // false: the best word and the ranking only, from the backward pass alone
  // (no labels, no position weights), in about half the time.
  bool labels = true;
  // Asked while the decode runs (or before), the decode stops between two
  // samples and throws decode_cancelled. Not owned; null: never.
  const cancellation* cancel = nullptr;
};

// When the stroke is too short for every word, no entry has weight: `fits`
// is then false, every weight in the result is 0, and the best word is
// entry 0's.
struct decode_result {
  std::string word;           // marked best word, "^RU$"
  double probability = 0.0;   // its combined weight at step 0
  std::string labels;         // one symbol per sample
  std::vector<word_probability> top;  // best first, ties by entry order
  // position_weights[t * word.size() + p]: the combined weight at step t of
  // the best word's entry at position p of the marked word.
  std::vector<double> position_weights;
  bool fits = true;  // some word has weight
};

class decoder {
 public:
  // Builds an index of `dictionary` (not kept) for this decoder alone.
  // The weights are taken as given: normalise them first (the readers and
  // make_word_list + normalize do), or the root's children carry their raw
  // total and no longer form one distribution. Throws std::invalid_argument for an empty word list, a word holding a
  // marker ^ or $, or bad settings.
  explicit decoder(const stringdist& dictionary, const model_settings& settings = {});
  // Shares `index` with other decoders; makes only the tables of `settings`,
  // which are small beside the index. Throws std::invalid_argument for bad
  // settings or a null index.
  decoder(std::shared_ptr<const decoder_index> index, const model_settings& settings);
  ~decoder();
  decoder(decoder&&) noexcept;
  decoder& operator=(decoder&&) noexcept;
  decoder(const decoder&) = delete;
  decoder& operator=(const decoder&) = delete;

  // Throws std::invalid_argument for no angles or an angle that is not
  // finite, decode_cancelled when options.cancel is asked.
  decode_result decode(std::span<const double> angles, const decode_options& options = {}) const;

  // The index's step-by-step records, made on the first call.
  const prefix_tree& prefix_trie() const;
  const prefix_tree& suffix_trie() const;
  const unification_relation& relation() const;
  const std::shared_ptr<const decoder_index>& index() const;
  const model_settings& settings() const;
  int num_words() const;  // distinct words

 private:
  friend struct decoder_internals;  // the engine's other passes (src/engine/decoder_internals.h)
  // decode() over the words as the passes spell them (a learned model's: in states).
  decode_result decode_spelled(std::span<const double> angles, const decode_options& options) const;
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_DECODER_H
