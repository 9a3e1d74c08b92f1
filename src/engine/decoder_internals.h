// What passes other than decode() read from inside a decoder. Kept to the
// few tables they need, so the decoder's layout stays its own.
#ifndef VANTREL_DECODER_INTERNALS_H
#define VANTREL_DECODER_INTERNALS_H

#include <optional>
#include <span>

#include "flat_trie.h"
#include "step_likelihoods.h"
#include "vantrel/decoder.h"

namespace vantrel {

enum class decode_route;  // decoder_core.h

struct decoder_internals {
  // The prefix trie as the forward pass walks it, with the settings' shares.
  static const flat_trie& prefix_tables(const decoder& dec);
  // The word number of each relation entry: words are numbered in the order
  // of their prefix-trie leaves, and entries 0 to num_words() - 1 are the
  // words' start entries in the order decode() ranks ties.
  static std::span<const int> word_of_entry(const decoder& dec);
  // What fills each step's likelihood table, by the decoder's model.
  static likelihood_model likelihoods(const decoder& dec);
  // A learned model's prefix trie, spelled in states (its child
  // probabilities); null for the standard model.
  static const trie_table* spelled_prefix(const decoder& dec);
  // How many decodes without position weights found a step whose label
  // needed its total over every entry, and so ran the passes again keeping
  // rows.
  static long long exact_fallbacks(const decoder& dec);
  // How many decodes over a learned model's groups found the best word or
  // the ranking too close to call, or a group's pass with no weight, and
  // so ran the whole suffix trie's pass.
  static long long whole_trie_passes(const decoder& dec);
  // How many groups a learned model's suffix trie is split into; 0 for the
  // standard model.
  static int suffix_groups(const decoder& dec);
  // How many decodes `route` finished.
  static long long route_count(const decoder& dec, decode_route route);
  // The decode `route` makes of `angles` whether decode() would take it or
  // not, or none when it cannot decide them: for comparing the routes.
  static std::optional<decode_result> decode_by(const decoder& dec, std::span<const double> angles,
                                                const decode_options& options, decode_route route);
  // Throws std::invalid_argument for no angles or an angle that is not finite.
  static void check_angles(std::span<const double> angles);
};

}  // namespace vantrel

#endif  // VANTREL_DECODER_INTERNALS_H
