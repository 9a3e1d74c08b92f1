// Message passing over both tries, the best word and the per-sample labels.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "vantrel/heap_array.h"
#include "vantrel/vantrel.h"

using vantrel::heap_array;

namespace {

// Indexes the characters by node id, the order in which rows store their weights. The ids must run
// from 0 to n - 1.
std::vector<char> node_chars(const prefix_tree& root, int n) {
  std::vector<char> chars(n);
  for (int id = 0; id < n; ++id) chars[id] = get_node(root, id).ch;
  return chars;
}

// One pass: the start row at `first`, then each row from its neighbour
// weighted by the neighbour's observation and moved by the transition.
void fill_rows(double** rows, double* observations, int count, const prefix_tree& root, int n,
               bool forward_in_time) {
  std::vector<char> chars = node_chars(root, n);
  std::vector<double> scratch(n);
  for (int step = 0; step < count; ++step) {
    const int t = forward_in_time ? step : count - 1 - step;
    double* row = heap_array<double>(n);
    // The transitions add into the row, so it has to start at zero.
    for (int i = 0; i < n; ++i) row[i] = 0.0;
    rows[t] = row;
    if (step == 0) {
      // At its starting end a pass has its whole weight on the root, id 0.
      row[0] = 1.0;
      continue;
    }
    const int prev = forward_in_time ? t - 1 : t + 1;
    // dist_given_obs scales in place. Working on a copy keeps the stored row free of its own
    // observation, which unify_time applies later; otherwise that angle would count twice.
    std::memcpy(scratch.data(), rows[prev], sizeof(double) * n);
    dist_given_obs(scratch.data(), n, observations[prev], chars.data());
    if (forward_in_time) {
      transition_forward(scratch.data(), row, n, root);
    } else {
      transition_backward(scratch.data(), row, n, root);
    }
  }
}

// Guards the reads of observations[0] and of the relation's entry 0, which best_entry returns when
// no weight is positive.
void require_decodable(const messages& msgs, const unification_relation& rel) {
  if (msgs.num_steps < 1) throw std::invalid_argument("no observations to decode");
  if (rel.num_entries < 1) throw std::invalid_argument("the relation has no entries");
}

// Arg-max from 0.0 at index 0, taking only strictly greater weights: the
// first of equal maxima wins and NaN never does.
int best_entry(const std::vector<double>& weights, double* best_weight) {
  int best = 0;
  double top = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] > top) {
      top = weights[i];
      best = static_cast<int>(i);
    }
  }
  *best_weight = top;
  return best;
}

}  // namespace

// The caller owns the rows and releases them with free_messages. A count of zero or less builds no
// rows, and observations is then never read.
messages generate_msgs(double* observations, int count, prefix_tree prefix_root,
                       prefix_tree suffix_root) {
  messages msgs{count, nullptr, count_nodes(prefix_root), nullptr, count_nodes(suffix_root)};
  const int steps = count > 0 ? count : 0;
  msgs.forward = heap_array<double*>(steps);
  msgs.backward = heap_array<double*>(steps);
  fill_rows(msgs.forward, observations, steps, prefix_root, msgs.num_forward, true);
  fill_rows(msgs.backward, observations, steps, suffix_root, msgs.num_backward, false);
  return msgs;
}

// The struct is passed by value, so the caller's copy keeps its old pointers and must not be used
// or freed again.
void free_messages(messages msgs) {
  for (int t = 0; t < msgs.num_steps; ++t) {
    std::free(msgs.forward[t]);
    std::free(msgs.backward[t]);
  }
  std::free(msgs.forward);
  std::free(msgs.backward);
}

// out needs room for rel.num_entries weights, and t must lie in 0 to num_steps - 1.
void unify_time(messages msgs, double angle, unification_relation rel, int t, double* out) {
  unify_dists(msgs.forward[t], msgs.backward[t], rel, angle, out);
}

// Step 0 is enough to choose a word: the backward row there has already gathered the later
// observations. The returned pointer belongs to the relation and must not outlive it.
char* best_string(messages msgs, unification_relation rel, double* observations,
                  double* best_prob) {
  require_decodable(msgs, rel);
  std::vector<double> weights(rel.num_entries);
  unify_time(msgs, observations[0], rel, 0, weights.data());
  return rel.words[best_entry(weights, best_prob)];
}

char* best_string(messages msgs, unification_relation rel, double* observations) {
  double unused = 0.0;
  return best_string(msgs, rel, observations, &unused);
}

// Writes num_steps characters and no terminating zero.
void best_labels(messages msgs, unification_relation rel, double* observations, char* labels) {
  const char* word = best_string(msgs, rel, observations);
  std::vector<double> weights(rel.num_entries);
  for (int t = 0; t < msgs.num_steps; ++t) {
    unify_time(msgs, observations[t], rel, t, weights.data());
    int best = 0;
    double top = 0.0;
    for (int i = 0; i < rel.num_entries; ++i) {
      // Several entries can share a word, one for each position in it, so they are matched by
      // text. If none has a positive weight, the label of entry 0 is used.
      if (std::strcmp(rel.words[i], word) == 0 && weights[i] > top) {
        top = weights[i];
        best = i;
      }
    }
    labels[t] = rel.labels[best];
  }
}
