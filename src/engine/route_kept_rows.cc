// Every step's total over all entries from rows kept whole (kept_rows), for
// position weights and for labels the best word's own products could not
// decide, when the stroke's rows fit.
#include "decode_routes.h"

namespace vantrel {

decode_result decode_with_kept_rows(const decoder_core& d, std::span<const double> angles,
                                    const decode_options& options, int workers) {
  const int T = static_cast<int>(angles.size());
  const index_tables& index = d.spelled->tables();
  const likelihood_model likelihoods = d.likelihoods();
  const workspace_lease<kept_rows> rows(d.workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
  rows->run(angles, view_of(index.entries), workers, options.cancel);
  throw_if_cancelled(options.cancel);
  step_totals totals{std::vector<double>(T), rows->forward_totals(), rows->backward_totals(), d.forward_start.data(),
                     rows->backward(0)};
  for (int t = 0; t < T; ++t) totals.entries[t] = rows->total(t);
  decode_result result;
  choose_and_label(index, d.prefix_tables, d.suffix_tables, likelihoods, angles, options, totals, result);
  return result;
}

}  // namespace vantrel
