/*
 * Tallies decoded strokes against their true words and renders the tallies as text, CSV or JSON
 * counts. add feeds three tallies from each result: hits by rank, scores by true word, and counts
 * of true and decoded pairs. The tables, confusions and accuracies are computed from these on
 * request. Partial evaluations can be combined with merge, or carried between runs through counts
 * and from_counts.
 */
#include "vantrel/toolkit/evaluation.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "vantrel/input_error.h"

#include "vantrel/format_string.h"
#include "vantrel/toolkit/number_text.h"

namespace vantrel::tool {

namespace {

constexpr std::size_t kShownConfusions = 10;
constexpr std::size_t kLargestPrintedMatrix = 12;  // words; larger ones go to --csv only


}  // namespace

// A k below 1 is raised to 1, so there is at least one rank. The vector is sized from k_, so k_
// must be declared before it in the class.
evaluation::evaluation(int k) : k_(std::max(1, k)), hits_at_rank_(static_cast<std::size_t>(k_)) {}

void evaluation::add(const std::string& truth, const decode_result& result) {
  ++strokes_;
  word_score& score = words_[truth];
  score.word = truth;
  ++score.strokes;
  // A stroke no word fits is decoded as no word: a miss at every rank.
  ++decoded_as_[{truth, result.fits ? result.word : kNoWordFits}];
  // The stroke is already in the totals, so leaving here lowers the accuracies instead of hiding
  // the stroke.
  if (!result.fits) return;
  // Taken from the decoded word itself, so it holds even when the ranked list is empty.
  if (result.word == truth) ++score.top1;
  // The ranked list may be shorter or longer than k.
  const std::size_t ranked = std::min(result.top.size(), static_cast<std::size_t>(k_));
  for (std::size_t r = 0; r < ranked; ++r) {
    if (result.top[r].word != truth) continue;
    // Hits are cumulative: with k = 3, a true word in second place adds [0, 1, 1].
    for (std::size_t deeper = r; deeper < hits_at_rank_.size(); ++deeper) ++hits_at_rank_[deeper];
    ++score.topk;
    // Stops at the best rank, so a word listed twice is not counted twice.
    break;
  }
}

// Adds the other tallies to these. Ranks are added one by one, so both sides need the same k; the
// test comes before the first change, and a refused merge leaves this evaluation as it was.
void evaluation::merge(const evaluation& other) {
  if (other.k_ != k_)
    throw std::invalid_argument("cannot merge a top-" + std::to_string(other.k_) +
                                " evaluation into a top-" + std::to_string(k_) + " one");
  strokes_ += other.strokes_;
  for (std::size_t r = 0; r < hits_at_rank_.size(); ++r) hits_at_rank_[r] += other.hits_at_rank_[r];
  for (const auto& [word, score] : other.words_) {
    word_score& mine = words_[word];
    mine.word = word;
    mine.strokes += score.strokes;
    mine.top1 += score.top1;
    mine.topk += score.topk;
  }
  for (const auto& [pair, count] : other.decoded_as_) decoded_as_[pair] += count;
}

// {"k": 2, "strokes": 5, "hits_at_rank": [2, 4],
//  "words": [["^RU$", 4, 2, 3], ...], "decoded_as": [["^RU$", "^UL$", 1], ...]}
nlohmann::ordered_json evaluation::counts() const {
  nlohmann::ordered_json words = nlohmann::ordered_json::array();
  for (const auto& [word, s] : words_) words.push_back({word, s.strokes, s.top1, s.topk});
  nlohmann::ordered_json decoded = nlohmann::ordered_json::array();
  for (const auto& [pair, count] : decoded_as_) decoded.push_back({pair.first, pair.second, count});
  return {{"k", k_},
          {"strokes", strokes_},
          {"hits_at_rank", hits_at_rank_},
          {"words", std::move(words)},
          {"decoded_as", std::move(decoded)}};
}

// Rebuilds an evaluation from what counts writes. A missing key or a wrong type raises a JSON
// exception, which is turned into an input_error; the input_error thrown for the rank count is no
// JSON exception and passes through as it is.
evaluation evaluation::from_counts(const nlohmann::ordered_json& counts) {
  try {
    evaluation e(counts.at("k").get<int>());
    e.strokes_ = counts.at("strokes").get<int>();
    const auto hits = counts.at("hits_at_rank").get<std::vector<int>>();
    // Compared with the size the constructor made, since the report indexes ranks up to k.
    if (hits.size() != e.hits_at_rank_.size())
      throw input_error("\"hits_at_rank\" must hold one count per rank");
    e.hits_at_rank_ = hits;
    for (const auto& w : counts.at("words")) {
      const std::string word = w.at(0).get<std::string>();
      // The positions must match the rows written by counts: word, strokes, top1, topk.
      e.words_[word] = {word, w.at(1).get<int>(), w.at(2).get<int>(), w.at(3).get<int>()};
    }
    for (const auto& d : counts.at("decoded_as"))
      e.decoded_as_[{d.at(0).get<std::string>(), d.at(1).get<std::string>()}] = d.at(2).get<int>();
    return e;
  } catch (const nlohmann::json::exception& e) {
    throw input_error(std::string("malformed evaluation counts: ") + e.what());
  }
}

std::vector<word_score> evaluation::per_word() const {
  std::vector<word_score> out;
  for (const auto& [word, score] : words_) out.push_back(score);
  return out;
}

// Keeps the pairs whose two words differ, which includes strokes that no word fitted. The stable
// sort leaves equal counts in the order of the tally.
std::vector<confusion> evaluation::confusions() const {
  std::vector<confusion> out;
  for (const auto& [pair, count] : decoded_as_)
    if (pair.first != pair.second) out.push_back({pair.first, pair.second, count});
  std::stable_sort(out.begin(), out.end(),
                   [](const confusion& a, const confusion& b) { return a.count > b.count; });
  return out;
}

int evaluation::decoded_count(const std::string& truth, const std::string& decoded) const {
  const auto cell = decoded_as_.find({truth, decoded});
  // Looks the pair up without creating it; a pair that never occurred is zero.
  return cell == decoded_as_.end() ? 0 : cell->second;
}

std::vector<std::string> evaluation::true_words() const {
  std::vector<std::string> out;
  for (const auto& [word, score] : words_) out.push_back(word);
  return out;
}

// Gathers the matrix columns. A word that was never decoded has none, and kNoWordFits gets one
// once a stroke fits no word, so the matrix need not be square.
std::vector<std::string> evaluation::decoded_words() const {
  std::set<std::string> decoded;
  for (const auto& [pair, count] : decoded_as_) decoded.insert(pair.second);
  return {decoded.begin(), decoded.end()};
}

std::string evaluation::confusion_csv() const {
  const std::vector<std::string> decoded = decoded_words();
  std::string out = "truth\\decoded";
  for (const std::string& d : decoded) out += "," + d;
  out += "\n";
  for (const std::string& t : true_words()) {
    out += t;
    for (const std::string& d : decoded) (out += ",") += std::to_string(decoded_count(t, d));
    out += "\n";
  }
  return out;
}

std::string evaluation::confusion_table() const {
  const std::vector<std::string> decoded = decoded_words();
  // Row labels and columns share one width: at least 6, or the longest word plus a space to keep
  // neighbours apart. A longest word of 9 characters gives 10.
  std::size_t width = 6;
  for (const std::string& d : decoded) width = std::max(width, d.size() + 1);
  for (const std::string& t : true_words()) width = std::max(width, t.size() + 1);
  const int w = static_cast<int>(width);
  std::string out = format_string("  %-*s", w, "");
  for (const std::string& d : decoded) out += format_string("%*s", w, d.c_str());
  out += "\n";
  for (const std::string& t : true_words()) {
    out += format_string("  %-*s", w, t.c_str());
    for (const std::string& d : decoded) out += format_string("%*d", w, decoded_count(t, d));
    out += "\n";
  }
  return out;
}

std::string evaluation::accuracy_text() const {
  std::string out = "top-1 accuracy: " + share_text(hits_at(1), strokes_) + "\n";
  out += "top-" + std::to_string(k_) + " accuracy: " + share_text(hits_at(k_), strokes_) + "\n";
  out += "accuracy at rank:";
  // Ranks are printed from one, and an evaluation without strokes shows 0.0000 instead of dividing
  // by zero.
  for (int r = 1; r <= k_; ++r)
    out += format_string(" %d:%.4f", r, strokes_ > 0 ? double(hits_at(r)) / strokes_ : 0.0);
  return out + "\n";
}

std::string evaluation::per_word_text() const {
  std::string out = format_string("  %-16s %8s %8s %8s\n", "word", "strokes", "top-1",
                                  ("top-" + std::to_string(k_)).c_str());
  // add creates a word's row and counts its stroke together, so a row made there has at least one
  // stroke to divide by.
  for (const word_score& w : per_word())
    out += format_string("  %-16s %8d %8.4f %8.4f\n", w.word.c_str(), w.strokes,
                       double(w.top1) / w.strokes, double(w.topk) / w.strokes);
  return out;
}

std::string evaluation::confusions_text() const {
  const std::vector<confusion> confused = confusions();
  std::string out = "most frequent confusions (true -> decoded):\n";
  if (confused.empty()) out += "  none\n";
  for (std::size_t i = 0; i < std::min(confused.size(), kShownConfusions); ++i)
    out += format_string("  %-16s -> %-16s %6d\n", confused[i].truth.c_str(),
                       confused[i].decoded.c_str(), confused[i].count);
  return out;
}

// Failed lines are just mentioned in the heading; they enter neither the accuracies nor the speed.
std::string evaluation::report(double seconds, int threads, std::size_t failed) const {
  std::string out = "strokes: " + std::to_string(strokes_);
  if (failed > 0) out += " (" + std::to_string(failed) + " lines failed and are not counted)";
  out += "\n" + accuracy_text();
  out += "\nper word:\n" + per_word_text();
  out += "\n" + confusions_text();

  const std::size_t columns = decoded_words().size();
  // The longer side decides: 13 true words with 2 decoded ones already leave the matrix to the
  // CSV.
  if (std::max(columns, words_.size()) <= kLargestPrintedMatrix)
    out += "\nconfusion matrix (rows true, columns decoded):\n" + confusion_table();
  else
    out += "\nconfusion matrix: " + std::to_string(words_.size()) + " by " +
           std::to_string(columns) + " words, written by --csv FILE\n";

  out += speed_text(strokes_, "strokes", seconds, threads);
  return out;
}

std::string speed_text(int count, const std::string& what, double seconds, int threads) {
  // A time of zero prints a rate of 0.0 rather than dividing by it; 250 strokes in 2 seconds print
  // as 125.0.
  return format_string("\nspeed: %.1f %s/s on %d thread%s (%.3f s)\n", seconds > 0.0 ? count / seconds : 0.0,
                       what.c_str(), threads, threads == 1 ? "" : "s", seconds);
}

}  // namespace vantrel::tool
