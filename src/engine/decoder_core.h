// What every decode route reads of a decoder: the index its passes run
// over, the tables of its settings, a learned model's states and groups,
// the workspaces kept between calls, and how often each route was taken.
#ifndef VANTREL_DECODER_CORE_H
#define VANTREL_DECODER_CORE_H

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "decode_steps.h"
#include "flat_trie.h"
#include "grouped_passes.h"
#include "kept_rows.h"
#include "learned_index.h"
#include "step_likelihoods.h"
#include "streamed_passes.h"
#include "suffix_groups.h"
#include "vantrel/decoder.h"
#include "vantrel/decoder_index.h"
#include "workspace_pool.h"

namespace vantrel {

// A learned model's workspace: the groups' passes, and backward[0] over the
// whole suffix trie as they make it together, at the words' start nodes
// (0 elsewhere, as every stroke writes the same nodes).
struct grouped_workspace {
  grouped_workspace(const std::vector<suffix_group>& groups, likelihood_model likelihoods, int suffix_nodes)
      : passes(groups, likelihoods), start(suffix_nodes, 0.0) {}
  grouped_passes passes;
  std::vector<double> start;
};

// The ways a decode goes, each in a unit of its own (route_*.cc); see
// docs/engine.md for when each runs and why its result is exact.
enum class decode_route {
  groups,          // a learned model without position weights: its groups' backward passes
  best_word_only,  // no labels: the backward pass alone
  streamed,        // labels from both passes' totals and the best word's own products
  streamed_learned,  // the same for a learned model: the backward pass and the word's own rows
  kept_rows,       // every step's total over all entries, from rows kept whole
  checkpoints,     // every step's total, from rows made again between checkpoints
};
inline constexpr int kDecodeRoutes = 6;

struct decoder_core {
  std::shared_ptr<const decoder_index> index;
  // What the passes run over: the index itself, or for a learned model its
  // words spelled in states.
  std::shared_ptr<const decoder_index> spelled;
  model_settings settings;
  flat_trie prefix_tables;
  flat_trie suffix_tables;
  std::unique_ptr<state_symbols> states;  // a learned model's; null for the standard model
  std::vector<double> forward_start;      // forward[0]: 1 at the prefix root
  row_bounds bounds;                      // of the passes' rows over the two tries
  // A learned model's suffix trie in groups, and each start entry's (each
  // word's) group and node there.
  std::vector<suffix_group> suffix_groups;
  std::vector<int> start_group;
  std::vector<int> start_node;
  mutable workspace_pool<kept_rows> workspaces;
  mutable workspace_pool<streamed_passes> streamed_workspaces;
  mutable workspace_pool<grouped_workspace> grouped_workspaces;
  mutable std::atomic<long long> exact_fallbacks{0};  // decodes that needed every step's total
  mutable std::atomic<long long> whole_trie_passes{0};  // decodes over groups that the whole trie's pass decided
  mutable std::array<std::atomic<long long>, kDecodeRoutes> routes_taken{};  // decodes each route finished

  likelihood_model likelihoods() const {
    return states ? likelihood_model(states.get()) : likelihood_model(settings.sigma);
  }
};

}  // namespace vantrel

#endif  // VANTREL_DECODER_CORE_H
