// Weighted word lists: normalising, reversing, conditioning, releasing.
#include <cstdlib>
#include <cstring>

#include "vantrel/heap_array.h"
#include "vantrel/vantrel.h"
#include "vantrel/word_list.h"

using vantrel::heap_array;

// Rescales in place: the struct is passed by value, but its probs pointer leads to the caller's
// array. A sum of exactly zero, as from {1, -1}, gives equal weights instead of a division by
// zero. A NaN sum is not equal to zero, so it is divided by and makes every weight NaN.
void normalize(stringdist dist) {
  if (dist.count <= 0) return;
  double sum = 0.0;
  for (int i = 0; i < dist.count; ++i) sum += dist.probs[i];
  if (sum == 0.0) {
    for (int i = 0; i < dist.count; ++i) dist.probs[i] = 1.0 / dist.count;
  } else {
    for (int i = 0; i < dist.count; ++i) dist.probs[i] = dist.probs[i] / sum;
  }
}

// Returns new arrays that the caller releases with free_stringdist. The weights are copied without
// normalising.
stringdist make_reverse_stringdist(stringdist dist) {
  stringdist rev{heap_array<char*>(dist.count), heap_array<double>(dist.count), dist.count};
  for (int i = 0; i < dist.count; ++i) {
    rev.probs[i] = dist.probs[i];
    const std::size_t n = std::strlen(dist.strings[i]);
    char* word = heap_array<char>(n + 1);
    for (std::size_t j = 0; j < n; ++j) word[j] = dist.strings[i][n - 1 - j];
    word[n] = '\0';
    rev.strings[i] = word;
  }
  return rev;
}

// {RU 0.5, UL 0.25, R 0.25} on 'R' ⇒ {U 2/3, "" 1/3}
stringdist conditional_stringdist(char c, stringdist dist) {
  // The empty word is ruled out first because it has no tail; for c equal to NUL it would
  // otherwise match.
  auto qualifies = [c](const char* w) { return w[0] != '\0' && w[0] == c; };
  int n = 0;
  for (int i = 0; i < dist.count; ++i) n += qualifies(dist.strings[i]);
  // The null arrays are fine for free_stringdist, since free ignores null.
  if (n == 0) return stringdist{nullptr, nullptr, 0};
  stringdist tails{heap_array<char*>(n), heap_array<double>(n), n};
  int k = 0;
  for (int i = 0; i < dist.count; ++i) {
    const char* word = dist.strings[i];
    if (!qualifies(word)) continue;
    tails.probs[k] = dist.probs[i];
    const std::size_t len = std::strlen(word);
    // A qualifying word has at least one character, so len is at least 1: for "RU" two bytes hold
    // 'U' and the NUL.
    tails.strings[k] = heap_array<char>(len);
    std::memcpy(tails.strings[k], word + 1, len);  // the tail and its NUL
    ++k;
  }
  normalize(tails);
  return tails;
}

void free_stringdist(stringdist dist) {
  for (int i = 0; i < dist.count; ++i) std::free(dist.strings[i]);
  std::free(dist.strings);
  std::free(dist.probs);
}

namespace vantrel {

// The weights must hold at least one value per word.
word_list make_word_list(const std::vector<std::string>& words, const std::vector<double>& weights) {
  const int n = static_cast<int>(words.size());
  // Owned from the first array on, so a failed allocation frees what was made.
  word_list list(stringdist{heap_array<char*>(n), nullptr, 0});
  stringdist& dist = list.get();
  dist.probs = heap_array<double>(n);
  for (int i = 0; i < n; ++i) {
    dist.strings[i] = heap_array<char>(words[i].size() + 1);
    std::memcpy(dist.strings[i], words[i].c_str(), words[i].size() + 1);
    dist.probs[i] = weights[i];
    // The count follows the strings already in place, so a release partway through the loop
    // touches no unset pointer.
    dist.count = i + 1;
  }
  return list;
}

}  // namespace vantrel
