/*
 * Ranks the entries of a character table against the strokes of a drawing. Each stroke is decoded
 * on its own into one log posterior per stroke word; these are summed along a trie of the entries'
 * words, and an entry's score is the sum at its node plus its log weight. character_decoder builds
 * the node scores anew from all readings, while character_session keeps them and scores one more
 * depth per stroke. Both end in rank, which normalises over the entries that are still possible.
 */
#include "vantrel/toolkit/character_decoder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vantrel/toolkit/stroke_lines.h"
#include "vantrel/word_list.h"

namespace vantrel::tool {

namespace {

constexpr const char* kAnyStroke = "*";

// The stroke words but "*", equally likely.
word_list decoded_words(const std::vector<std::string>& words) {
  std::vector<std::string> decoded;
  for (const std::string& w : words)
    if (w != kAnyStroke) decoded.push_back(w);
  // Equal priors keep the posteriors proportional to the stroke likelihoods, so the entry weights
  // are the only prior in the ranking. Three words get 1/3 each.
  word_list list = make_word_list(decoded, std::vector<double>(decoded.size(), 1.0));
  normalize(list.get());
  return list;
}

decoder make_stroke_decoder(const character_table& table, const model_settings& settings) {
  return decoder(decoded_words(table.stroke_words()).get(), settings);
}

character_result no_entry_fits() {
  character_result none;
  none.fits = false;
  return none;
}

// The nodes one stroke deeper than `depth - 1`, each its parent's score
// plus the log posterior of its own word for the stroke.
void score_depth(const character_table& table, const stroke_reading& reading, int depth,
                 std::vector<double>& node_scores) {
  // Parents lie one depth up, so depths must be scored in increasing order. A parent at minus
  // infinity keeps its whole subtree there.
  const auto [first, end] = table.nodes_at_depth(depth);
  const std::vector<stroke_trie_node>& nodes = table.nodes();
  for (int n = first; n < end; ++n)
    node_scores[n] = node_scores[nodes[n].parent] + reading.log_posteriors[nodes[n].word];
}

// The entries `among`, scored at the trie node of their first `depth`
// strokes, normalised over all of them in entry order.
character_result rank_entries(const character_table& table, const std::vector<double>& log_weights,
                              const std::vector<double>& node_scores, int depth, std::span<const int> among,
                              int top) {
  std::vector<double> scores(among.size());
  double largest = -HUGE_VAL;
  for (std::size_t i = 0; i < among.size(); ++i) {
    const int e = among[i];
    // At depth 0 there is no node to look up: the product over no strokes is 1, its log 0.
    const double path = depth == 0 ? 0.0 : node_scores[table.node_of(e, depth)];
    scores[i] = path + log_weights[e];
    largest = std::max(largest, scores[i]);
  }
  // Also taken when `among` is empty. It must come before the subtraction below, where minus
  // infinity less itself would be NaN.
  if (largest == -HUGE_VAL) return no_entry_fits();
  character_result result;
  double total = 0.0;
  for (double& s : scores) {
    // Shifting by the largest score makes the best one exp(0) = 1, so the total cannot underflow
    // to 0. Scores of -900 and -901 become 1 and 0.368, shares of 0.731 and 0.269.
    s = std::exp(s - largest);
    total += s;
  }
  std::vector<int> order(among.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // At least one place is sorted even when top is 0 or negative, because order[0] supplies the
  // best entry. The top list then stays empty.
  const std::size_t shown = std::min(order.size(), static_cast<std::size_t>(std::max(top, 1)));
  // The exponentials keep the order of the scores, ties in entry order.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [&](int a, int b) { return scores[a] > scores[b] || (scores[a] == scores[b] && a < b); });
  result.best = among[order[0]];
  result.probability = scores[order[0]] / total;
  for (std::size_t r = 0; r < shown && top > 0; ++r)
    result.top.push_back({among[order[r]], scores[order[r]] / total});
  return result;
}

std::vector<double> scores_to_depth(const character_table& table, std::span<const stroke_reading> readings) {
  std::vector<double> node_scores(table.nodes().size(), 0.0);
  // Readings past the longest entry have no trie nodes to score; rank turns such drawings away by
  // their depth.
  const std::size_t deepest = std::min(readings.size(), static_cast<std::size_t>(table.longest_entry()));
  for (std::size_t d = 1; d <= deepest; ++d)
    score_depth(table, readings[d - 1], static_cast<int>(d), node_scores);
  return node_scores;
}

}  // namespace

// strokes_ is built from the member table_, since the parameter has been moved from by then.
// table_ must therefore be declared before strokes_ in the class.
character_decoder::character_decoder(character_table table, const model_settings& settings,
                                     const shape_options& shape)
    : table_(std::move(table)), strokes_(make_stroke_decoder(table_, settings)), shape_(shape) {
  for (const character_entry& e : table_.entries()) log_weights_.push_back(std::log(e.weight));
  const std::vector<std::string>& words = table_.stroke_words();
  for (std::size_t w = 0; w < words.size(); ++w) {
    // Decoded words come back between ^ and $, so the ids are keyed in that form.
    word_ids_.emplace("^" + words[w] + "$", static_cast<int>(w));
    if (words[w] == kAnyStroke) any_stroke_ = static_cast<int>(w);
  }
}

stroke_reading character_decoder::read_stroke(const stroke& s, int position) const {
  // All words are asked for, not just the best: a word missing from the result would count as
  // impossible in reading_of.
  const decode_options options{.top = strokes_.num_words(), .threads = 1};
  return reading_of(decode_stroke(strokes_, s, shape_, options, "stroke " + std::to_string(position + 1)));
}

stroke_reading character_decoder::reading_of(decode_result result) const {
  // Words start at minus infinity and stay there if the decoder gives them no probability. When
  // the stroke fits no word, even "*" stays there, which rules out every entry that has a stroke
  // at this place.
  stroke_reading reading{std::move(result), std::vector<double>(table_.stroke_words().size(), -HUGE_VAL)};
  if (!reading.result.fits) return reading;
  for (const word_probability& w : reading.result.top) {
    const auto id = word_ids_.find(w.word);
    if (id != word_ids_.end() && w.probability > 0.0) reading.log_posteriors[id->second] = std::log(w.probability);
  }
  // A stroke of any type: the mean likelihood of the decoded words, which
  // on the posteriors' scale (summing to 1) is 1 / their number.
  if (any_stroke_ >= 0) reading.log_posteriors[any_stroke_] = -std::log(static_cast<double>(strokes_.num_words()));
  return reading;
}

character_result character_decoder::rank(const std::vector<double>& node_scores, int depth, bool complete,
                                         int top) const {
  if (depth > table_.longest_entry()) return no_entry_fits();
  return rank_entries(table_, log_weights_, node_scores, depth,
                      complete ? table_.entries_ending(depth) : table_.entries_reaching(depth), top);
}

character_result character_decoder::decode(std::span<const stroke_reading> readings, int top) const {
  return rank(scores_to_depth(table_, readings), static_cast<int>(readings.size()), true, top);
}

character_result character_decoder::candidates(std::span<const stroke_reading> readings, int top) const {
  return rank(scores_to_depth(table_, readings), static_cast<int>(readings.size()), false, top);
}

// Only a pointer to the decoder is kept, so it must outlive the session.
character_session::character_session(const character_decoder& dec)
    : dec_(&dec), node_scores_(dec.table().nodes().size(), 0.0) {}

void character_session::add_stroke(const stroke& s) {
  // The stroke is read before anything is stored: if read_stroke throws, the session is unchanged.
  add_reading(dec_->read_stroke(s, static_cast<int>(readings_.size())));
}

void character_session::add_reading(stroke_reading reading) {
  readings_.push_back(std::move(reading));
  const int depth = static_cast<int>(readings_.size());
  if (depth <= dec_->table().longest_entry()) score_depth(dec_->table(), readings_.back(), depth, node_scores_);
}

void character_session::undo_stroke() {
  // The node scores need no repair. Depths still in use remain valid, and a deeper one is
  // overwritten by add_reading before rank looks at it again.
  if (!readings_.empty()) readings_.pop_back();
}

void character_session::clear() { readings_.clear(); }

character_result character_session::candidates(int top) const {
  return dec_->rank(node_scores_, static_cast<int>(readings_.size()), false, top);
}

character_result character_session::complete(int top) const {
  return dec_->rank(node_scores_, static_cast<int>(readings_.size()), true, top);
}

}  // namespace vantrel::tool
