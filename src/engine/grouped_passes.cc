#include "grouped_passes.h"

#include <cmath>

#include "subnormals_flushed.h"

namespace vantrel {
namespace {

// Longer strokes make each table when a step needs it: kept, a thread's
// tables would take 2 KB a sample.
constexpr std::size_t kMostTabledSteps = 4096;

// A positive product of many factors as fraction * 2^exponent, the
// fraction in [0.5, 1): one rounding a factor, and no underflow.
struct scaled_product {
  double fraction = 0.5;
  long long exponent = 1;
  void times(double x) {
    int e = 0;
    fraction = std::frexp(fraction * x, &e);
    exponent += e;
  }
  bool below(const scaled_product& other) const {
    return exponent != other.exponent ? exponent < other.exponent : fraction < other.fraction;
  }
};

// backward[T-1] is 1 at the root; backward[t] follows from backward[t+1]
// weighted by observation t+1, divided by that row's total.
void backward_pass(trie_walker& walker, const std::vector<double>& unit, int T, group_pass& pass) {
  pass.totals.assign(T, 0.0);
  if (T == 1) {
    pass.start = unit;
    return;
  }
  pass.start.resize(unit.size());
  walker.start(unit.data(), T - 1);
  pass.totals[T - 1] = walker.total();
  for (int t = T - 2; t > 0; --t) {
    walker.step(nullptr, t);
    pass.totals[t] = walker.total();
  }
  walker.step(pass.start.data(), -1);
}

}  // namespace

std::vector<double> group_scales(const std::vector<group_pass>& passes) {
  std::vector<scaled_product> products(passes.size());
  std::size_t largest = 0;
  for (std::size_t g = 0; g < passes.size(); ++g) {
    const std::vector<double>& totals = passes[g].totals;
    for (std::size_t o = 1; o < totals.size(); ++o) {
      if (!(totals[o] > 0 && std::isfinite(totals[o]))) return {};
      products[g].times(totals[o]);
    }
    if (products[largest].below(products[g])) largest = g;
  }
  std::vector<double> scales(passes.size());
  for (std::size_t g = 0; g < passes.size(); ++g) {
    const long long shift = products[g].exponent - products[largest].exponent;  // <= 0
    scales[g] = shift < -2000 ? 0.0
                              : std::ldexp(products[g].fraction / products[largest].fraction, static_cast<int>(shift));
  }
  return scales;
}

grouped_passes::grouped_passes(const std::vector<suffix_group>& groups, likelihood_model likelihoods)
    : likelihoods_(likelihoods), tables_(groups.size()), passes_(groups.size()) {
  walkers_.reserve(groups.size());
  for (const suffix_group& g : groups) {
    walkers_.emplace_back(g.trie, std::span<const double>{}, likelihoods);
    std::vector<double> unit(g.trie.size(), 0.0);
    unit[0] = 1.0;
    units_.push_back(std::move(unit));
  }
}

grouped_passes::~grouped_passes() = default;

void grouped_passes::run_groups(std::span<const double> angles, int first, int stride) {
  const subnormals_flushed flushed;
  const int T = static_cast<int>(angles.size());
  likelihood_model likelihoods = likelihoods_;
  if (tabled_) {
    std::vector<double>& tables = tables_[first];
    tables.resize(static_cast<std::size_t>(T) * 256);
    for (int o = 0; o < T; ++o) likelihoods_.fill(angles, o, &tables[static_cast<std::size_t>(o) * 256]);
    likelihoods = likelihood_model(tables.data());
  }
  for (std::size_t g = first; g < passes_.size(); g += stride) {
    walkers_[g].use_angles(angles);
    walkers_[g].use_likelihoods(likelihoods);
    backward_pass(walkers_[g], units_[g], T, passes_[g]);
  }
}

const std::vector<group_pass>& grouped_passes::run(std::span<const double> angles, int threads,
                                                   const cancellation* cancel) {
  const int groups = static_cast<int>(passes_.size());
  for (trie_walker& walker : walkers_) walker.watch(cancel);
  tabled_ = angles.size() <= kMostTabledSteps;
  const int stride = std::max(1, std::min(threads, groups));
  while (static_cast<int>(helpers_.size()) < stride - 1) helpers_.push_back(std::make_unique<worker_thread>());
  // Thread j runs groups j, j + stride, ...; this one runs group 0's share,
  // and any share no thread could be made for.
  std::vector<bool> posted(stride, false);
  for (int j = 1; j < stride; ++j)
    posted[j] = helpers_[j - 1]->post([this, angles, j, stride] { run_groups(angles, j, stride); });
  run_groups(angles, 0, stride);
  for (int j = 1; j < stride; ++j) {
    if (posted[j])
      helpers_[j - 1]->wait();
    else
      run_groups(angles, j, stride);
  }
  return passes_;
}

}  // namespace vantrel
