// The best word and the ranking without labels: step 0's combined weights
// need the forward row at step 0, which is 1 at the root, and the backward
// pass's row there, so the backward pass alone gives them.
#include "decode_routes.h"

namespace vantrel {

decode_result decode_best_word_only(const decoder_core& d, std::span<const double> angles,
                                    const decode_options& options) {
  const likelihood_model likelihoods = d.likelihoods();
  const workspace_lease<streamed_passes> passes(d.streamed_workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
  const pass_totals& totals = passes->run_backward(angles, options.cancel);
  throw_if_cancelled(options.cancel);
  decode_result result;
  choose_best_word(d.spelled->tables(), d.forward_start.data(), totals.backward_start.data(), d.suffix_tables.size(),
                   angles, likelihoods, options.top, result);
  return result;
}

}  // namespace vantrel
