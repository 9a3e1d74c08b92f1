/*
 * Checks a dictionary and builds its flat tables once, in the constructor; sizes and words are
 * read straight from them. The two pointer tries and the relation are derived from those tables
 * only when first asked for, each under its own once flag, and are freed with the index.
 */
#include "vantrel/decoder_index.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "index_tables.h"
#include "relation_index.h"
#include "trie_table_build.h"

namespace vantrel {
namespace {

// Shared by all indexes in the process, hence atomic: separate indexes may build records on
// different threads.
std::atomic<long long> records_made{0};

// A '^' or '$' inside a word would end it early in one trie and not in the
// other, so its positions would not pair up.
void check_no_markers(const stringdist& dictionary) {
  for (int i = 0; i < dictionary.count; ++i) {
    if (std::strpbrk(dictionary.strings[i], "^$") != nullptr) {
      throw std::invalid_argument("a word holds the marker ^ or $");
    }
  }
}

// Both checks run before anything is allocated, so a refused dictionary throws with no tables
// made.
const index_tables* checked_tables(const stringdist& dictionary) {
  if (dictionary.count <= 0) throw std::invalid_argument("the word list is empty");
  check_no_markers(dictionary);
  return new index_tables(make_index_tables(dictionary));
}

}  // namespace

decoder_index::decoder_index(const stringdist& dictionary) : tables_(checked_tables(dictionary)) {}

// References returned by the accessors below end here, so callers must not outlive the index with
// them.
decoder_index::~decoder_index() {
  free_tree(prefix_root_);
  free_tree(suffix_root_);
  free_unification(relation_);
}

int decoder_index::num_words() const { return static_cast<int>(tables_->words.size()); }
int decoder_index::num_entries() const { return tables_->entries.size(); }
int decoder_index::prefix_nodes() const { return tables_->prefix.size(); }
int decoder_index::suffix_nodes() const { return tables_->suffix.size(); }
const std::string& decoder_index::word(int w) const { return tables_->words[w]; }

const prefix_tree& decoder_index::prefix_trie() const {
  // Concurrent first callers wait for one build. If it throws, the flag stays unset, nothing is
  // counted, and the next call tries again.
  std::call_once(prefix_once_, [this] {
    prefix_root_ = pointer_trie(tables_->prefix);
    ++records_made;
  });
  return prefix_root_;
}

const prefix_tree& decoder_index::suffix_trie() const {
  std::call_once(suffix_once_, [this] {
    suffix_root_ = pointer_trie(tables_->suffix);
    ++records_made;
  });
  return suffix_root_;
}

const unification_relation& decoder_index::relation() const {
  std::call_once(relation_once_, [this] {
    relation_ = string_relation(*tables_);
    ++records_made;
  });
  return relation_;
}

std::shared_ptr<const decoder_index> make_decoder_index(const stringdist& dictionary) {
  return std::make_shared<const decoder_index>(dictionary);
}

// Each index adds at most 3, one per record, however often its accessors are called.
long long step_records_made() { return records_made; }

}  // namespace vantrel
