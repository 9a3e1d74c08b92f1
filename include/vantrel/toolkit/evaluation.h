// Scores decoded strokes against their labelled words.
#ifndef VANTREL_TOOL_EVALUATION_H
#define VANTREL_TOOL_EVALUATION_H

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/decoder.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct word_score {
  std::string word;
  int strokes = 0;
  int top1 = 0;  // decoded as this word
  int topk = 0;  // this word among the first k ranked
};

struct confusion {
  std::string truth;
  std::string decoded;
  int count = 0;
};

// The decoded "word" of a stroke no word fits, in confusions and the matrix.
inline constexpr const char* kNoWordFits = "(none)";

class evaluation {
 public:
  explicit evaluation(int k);  // k: the depth of the top-k accuracy, >= 1

  // `truth` is a marked word; `result.top` holds the ranked words. A result
  // that fits no word is a miss at every rank.
  void add(const std::string& truth, const decode_result& result);

  // Adds the strokes another evaluation of the same depth scored, so that
  // parts of a labelled set scored apart (on other machines) add up to the
  // whole. Throws std::invalid_argument for another depth.
  void merge(const evaluation& other);

  // Every count as JSON, and back: how a partial evaluation crosses from one
  // process to another. from_counts throws input_error for malformed counts.
  nlohmann::ordered_json counts() const;
  static evaluation from_counts(const nlohmann::ordered_json& counts);

  int depth() const { return k_; }

  int strokes() const { return strokes_; }
  // hits_at(r): strokes whose word ranked within the first r (1 <= r <= k).
  int hits_at(int r) const { return hits_at_rank_[r - 1]; }
  std::vector<word_score> per_word() const;  // by word
  // Pairs of truth and a different decoded word, most frequent first, then by words.
  std::vector<confusion> confusions() const;

  // Rows are true words, columns decoded words, both sorted; cells count strokes.
  std::string confusion_csv() const;

  // The whole report: accuracy overall and per word, the most frequent
  // confusions, the matrix when it is small, and the speed.
  std::string report(double seconds, int threads, std::size_t failed) const;
  // Its parts: the top-1, top-k and per-rank lines; the per-word table;
  // the heading and lines of the most frequent confusions.
  std::string accuracy_text() const;
  std::string per_word_text() const;
  std::string confusions_text() const;

 private:
  std::vector<std::string> true_words() const;     // sorted
  std::vector<std::string> decoded_words() const;  // sorted
  int decoded_count(const std::string& truth, const std::string& decoded) const;
  std::string confusion_table() const;  // the matrix aligned for the terminal

  int k_;
  int strokes_ = 0;
  std::vector<int> hits_at_rank_;
  std::map<std::string, word_score> words_;
  std::map<std::pair<std::string, std::string>, int> decoded_as_;  // (truth, decoded) -> strokes
};

// The report's last line: "\nspeed: 12.5 strokes/s on 1 thread (0.080 s)\n".
std::string speed_text(int count, const std::string& what, double seconds, int threads);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_EVALUATION_H
