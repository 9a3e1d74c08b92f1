// What a decoder knows of its word list, apart from the model settings:
// both tries and the relation as flat tables, and each distinct word once.
// Built once, then shared by any number of decoders, one per settings:
//
//   auto index = vantrel::make_decoder_index(dict.get());
//   vantrel::decoder standard(index, {});
//   vantrel::decoder sharp(index, {.sigma = 0.4});
//
// The linked tries and the string-owning relation of the step-by-step
// records are made only when first asked for.
#ifndef VANTREL_DECODER_INDEX_H
#define VANTREL_DECODER_INDEX_H

#include <memory>
#include <mutex>
#include <string>

#include "vantrel/vantrel.h"

namespace vantrel {

struct index_tables;  // the flat tables, for the engine's own code

class decoder_index {
 public:
  // Throws std::invalid_argument for an empty word list or a word holding a
  // marker ^ or $. `dictionary` is not kept.
  explicit decoder_index(const stringdist& dictionary);
  ~decoder_index();
  decoder_index(const decoder_index&) = delete;
  decoder_index& operator=(const decoder_index&) = delete;

  int num_words() const;    // distinct words
  int num_entries() const;  // relation entries
  int prefix_nodes() const;
  int suffix_nodes() const;
  const std::string& word(int w) const;  // marked, "^RU$"

  // The step-by-step records, made on the first call (from any thread) and
  // kept until the index goes.
  const prefix_tree& prefix_trie() const;
  const prefix_tree& suffix_trie() const;
  const unification_relation& relation() const;

  const index_tables& tables() const { return *tables_; }

 private:
  std::unique_ptr<const index_tables> tables_;
  mutable std::once_flag prefix_once_, suffix_once_, relation_once_;
  mutable prefix_tree prefix_root_{};
  mutable prefix_tree suffix_root_{};
  mutable unification_relation relation_{};
};

std::shared_ptr<const decoder_index> make_decoder_index(const stringdist& dictionary);

// How many linked tries and string-owning relations any index in this
// process has made so far: lets a test see that a run needed none.
long long step_records_made();

}  // namespace vantrel

#endif  // VANTREL_DECODER_INDEX_H
