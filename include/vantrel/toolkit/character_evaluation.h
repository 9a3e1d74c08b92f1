// Scores decoded drawings against the characters they were drawn as, and
// each of their strokes against its stroke word.
#ifndef VANTREL_TOOL_CHARACTER_EVALUATION_H
#define VANTREL_TOOL_CHARACTER_EVALUATION_H

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantrel/toolkit/character_records.h"
#include "vantrel/toolkit/evaluation.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

class character_evaluation {
 public:
  // k: the depth of the top-k accuracy, >= 1; `dec` must outlive it.
  character_evaluation(const character_decoder& dec, int k);

  // Throws input_error for a record without "char" or with a character the
  // table does not hold. A drawing of another stroke count than every entry
  // of its character is a miss at every rank. Its strokes are scored
  // against its "words", or else the stroke words of its character's one
  // entry of its stroke count (not at all when there is none or several).
  void add(const character_record& record, const character_decoding& decoding);

  const evaluation& characters() const { return characters_; }
  const evaluation& strokes() const { return strokes_; }

  // Accuracy over the characters, per stroke count, their confusions, the
  // stroke-level accuracy inside them, and the speed.
  std::string report(double seconds, int threads, std::size_t failed) const;

 private:
  struct count_row {
    int drawings = 0, top1 = 0, topk = 0;
  };

  const character_decoder* dec_;
  std::unordered_map<std::string, std::vector<int>> entries_of_;  // name -> its entries
  evaluation characters_;
  evaluation strokes_;
  std::map<int, count_row> by_count_;
  int scored_strokes_of_ = 0;  // drawings whose strokes were scored
  int all_strokes_right_ = 0;  // of them, every stroke's own word right
};

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_CHARACTER_EVALUATION_H
