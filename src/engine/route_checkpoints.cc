// Every step's total over all entries for a stroke whose rows would not fit:
// the passes keep checkpoints and make the rows between them again
// (checkpointed_passes), a few steps at a time.
#include "checkpointed_passes.h"
#include "decode_routes.h"

namespace vantrel {

decode_result decode_with_checkpoints(const decoder_core& d, std::span<const double> angles,
                                      const decode_options& options) {
  const int T = static_cast<int>(angles.size());
  const index_tables& index = d.spelled->tables();
  const entry_view rel = view_of(index.entries);
  const likelihood_model likelihoods = d.likelihoods();
  const int nf = d.prefix_tables.size();
  const int nb = d.suffix_tables.size();
  checkpointed_passes passes(d.prefix_tables, d.suffix_tables, angles, likelihoods,
                             plan_passes(T, nf, nb, rel.num_entries, worker_limit(options.threads)));
  std::vector<double> entry_totals_of_steps(T);
  const int width = interleaved_steps(nf, nb);
  passes.run([&](int count, const int* steps, const double* const* forward, const double* const* backward) {
    if (options.cancel != nullptr && options.cancel->requested()) return;  // thrown below
    double tables[kInterleaved][kLikelihoods];
    double sums[kInterleaved];
    for (int j = 0; j < count; ++j) likelihoods.fill(angles, steps[j], tables[j]);
    entry_totals_by(width, count, rel, forward, backward, tables, sums);
    for (int j = 0; j < count; ++j) entry_totals_of_steps[steps[j]] = sums[j];
  }, options.cancel);
  throw_if_cancelled(options.cancel);
  const step_totals totals{std::move(entry_totals_of_steps), passes.forward_totals(), passes.backward_totals(),
                           d.forward_start.data(), passes.backward_start()};
  decode_result result;
  choose_and_label(index, d.prefix_tables, d.suffix_tables, likelihoods, angles, options, totals, result);
  return result;
}

}  // namespace vantrel
