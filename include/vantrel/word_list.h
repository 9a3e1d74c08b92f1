// The owning form of a weighted word list: holds a stringdist and releases
// it once, with free_stringdist.
//
//   vantrel::word_list dict = vantrel::read_word_list("dict.txt");
//   vantrel::decoder dec(dict.get());
#ifndef VANTREL_WORD_LIST_H
#define VANTREL_WORD_LIST_H

#include <string>
#include <utility>
#include <vector>

#include "vantrel/vantrel.h"

#pragma GCC visibility push(default)

namespace vantrel {

class word_list {
 public:
  word_list() = default;
  explicit word_list(stringdist dist) : dist_(dist) {}
  ~word_list() { free_stringdist(dist_); }
  word_list(word_list&& other) noexcept : dist_(std::exchange(other.dist_, stringdist{})) {}
  word_list& operator=(word_list&& other) noexcept {
    std::swap(dist_, other.dist_);
    return *this;
  }
  word_list(const word_list&) = delete;
  word_list& operator=(const word_list&) = delete;

  const stringdist& get() const { return dist_; }
  stringdist& get() { return dist_; }
  int size() const { return dist_.count; }
  // Hands the list to a caller that frees it itself.
  stringdist release() { return std::exchange(dist_, stringdist{}); }

 private:
  stringdist dist_{nullptr, nullptr, 0};
};

// The list of `words` with `weights` (same length), as given: not normalised.
word_list make_word_list(const std::vector<std::string>& words, const std::vector<double>& weights);

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_WORD_LIST_H
