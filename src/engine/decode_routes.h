// The decode routes. Each makes the whole result of a decode or says that
// it cannot, and decoder::decode tries them in the order of docs/engine.md.
// Every one throws decode_cancelled when options.cancel is asked.
#ifndef VANTREL_DECODE_ROUTES_H
#define VANTREL_DECODE_ROUTES_H

#include <span>

#include "decoder_core.h"

namespace vantrel {

// How a decode over a learned model's groups ended.
enum class grouped_outcome {
  decided,
  whole_trie,    // too close to call, or a pass with no weight: the whole suffix trie's pass decides
  needs_totals,  // some step's label needs its total over every entry
};

// route_groups.cc: a learned model's decode without position weights.
grouped_outcome decode_in_groups(const decoder_core& d, std::span<const double> angles, const decode_options& options,
                                 decode_result& result);

// route_best_word.cc: the best word and the ranking, without labels.
decode_result decode_best_word_only(const decoder_core& d, std::span<const double> angles,
                                    const decode_options& options);

// route_streamed.cc: labels without every step's total, for the standard
// model and (after the groups) a learned one. False, and `result` to be
// discarded, when some step needs its total.
bool decode_streamed(const decoder_core& d, std::span<const double> angles, const decode_options& options,
                     decode_result& result);

// route_kept_rows.cc: every step's total from rows kept whole on `workers`
// threads, when kept_rows::fit says they fit.
decode_result decode_with_kept_rows(const decoder_core& d, std::span<const double> angles,
                                    const decode_options& options, int workers);

// route_checkpoints.cc: every step's total, rows made again between
// checkpoints, for strokes whose rows would not fit.
decode_result decode_with_checkpoints(const decoder_core& d, std::span<const double> angles,
                                      const decode_options& options);

}  // namespace vantrel

#endif  // VANTREL_DECODE_ROUTES_H
