// learned_model_bench [--words N] [--steps T] [--strokes S] [--threads N]
//
// Decoding with a learned state model against the standard model, in
// process, on the same seeded dictionary and strokes: the median time per
// stroke, the decoder's build time, and the time per state-step (a stroke's
// time over T times the relation's entries, which grow with the sub-states).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/state_model.h"
#include "vantrel/word_list.h"
#include "workload.h"

namespace vantrel::bench {
namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A learned model in shape only: the time does not depend on the values.
model_settings learned_settings(int substates, bool turn, bool chord = false, bool word_start = false) {
  state_model m = uniform_state_model(substates, 0.3, 0.6, std::min(0.9, 0.3 * substates));
  for (state_params& p : m.directions) {
    p.mean_offset = 0.05;
    if (turn) p.turn_sigma = 0.5;
    if (chord) p.chord_sigma = 0.4;
  }
  if (word_start) m.word_starts.assign(kNumDirections, m.direction(0, 0));
  m.start.sigma = m.end.sigma = 2.0;
  model_settings s;
  s.states = std::make_shared<const state_model>(m);
  return s;
}

struct row {
  const char* name;
  model_settings settings;
  double states = 0;  // relation entries
  std::unique_ptr<decoder> dec = nullptr;
  double build = 0;
  std::vector<double> times = {};
};

// The relation's entries: one per state of each marked word.
double entries_of(const weighted_words& words, const model_settings& settings) {
  double n = 0;
  for (const std::string& w : words.words)
    n += static_cast<double>(settings.states ? expand_word(w, settings.states->substates).size() : w.size()) + 2;
  return n;
}

// The models take turns stroke by stroke, so that a load that comes and
// goes falls on all of them alike.
void measure(std::vector<row>& rows, const word_list& dict, const std::vector<std::vector<double>>& strokes,
             int passes, int threads) {
  for (row& r : rows) {
    const auto start = clock_type::now();
    r.dec = std::make_unique<decoder>(dict.get(), r.settings);
    r.build = seconds_since(start);
  }
  for (int pass = 0; pass < passes; ++pass)
    for (const std::vector<double>& s : strokes)
      for (row& r : rows) {
        const auto t0 = clock_type::now();
        const decode_result result = r.dec->decode(s, {.threads = threads});
        r.times.push_back(seconds_since(t0));
        if (result.labels.size() != s.size()) std::abort();
      }
}

int run(int argc, char** argv) {
  int words = 10000, steps = 47, count = 20, threads = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    int* target = std::strcmp(argv[i], "--words") == 0     ? &words
                  : std::strcmp(argv[i], "--steps") == 0   ? &steps
                  : std::strcmp(argv[i], "--strokes") == 0 ? &count
                  : std::strcmp(argv[i], "--threads") == 0 ? &threads
                                                           : nullptr;
    if (target == nullptr) {
      std::fprintf(stderr, "usage: learned_model_bench [--words N] [--steps T] [--strokes S] [--threads N]\n");
      return 2;
    }
    *target = std::atoi(argv[i + 1]);
  }
  const weighted_words shape = make_dictionary({words, 8.0, 1});
  const word_list dict = make_word_list(shape.words, std::vector<double>(shape.weights.begin(), shape.weights.end()));
  std::vector<std::vector<double>> strokes;
  for (int i = 0; i < count; ++i)
    strokes.push_back(make_stroke(shape.words[(i * 7919) % shape.words.size()], steps, 0.3, 100 + i));

  std::printf("%d words, T = %d, %d strokes x 5, %d thread%s; medians\n\n", words, steps, count, threads,
              threads == 1 ? "" : "s");
  std::vector<row> rows;
  rows.push_back({"standard", {}});
  rows.push_back({"learned, 1 sub-state", learned_settings(1, false)});
  rows.push_back({"learned, 2 sub-states, turn", learned_settings(2, true)});
  rows.push_back({"learned, 3 sub-states", learned_settings(3, false)});
  rows.push_back({"learned, 3 sub-states, turn", learned_settings(3, true)});
  rows.push_back({"learned, 3 sub-states, turn, chord", learned_settings(3, true, true)});
  rows.push_back({"learned, 3 sub-states, turn, chord, word start", learned_settings(3, true, true, true)});
  for (row& r : rows) r.states = entries_of(shape, r.settings);
  measure(rows, dict, strokes, 5, threads);
  std::printf("| model | build ms | per stroke ms | per state-step ns | stroke vs standard | state-step vs standard |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  const double standard = median(rows[0].times);
  const double standard_step = standard / (steps * rows[0].states);
  for (const row& r : rows) {
    const double stroke = median(r.times);
    const double step = stroke / (steps * r.states);
    std::printf("| %s | %.2f | %.3f | %.3f | %.2f | %.2f |\n", r.name, r.build * 1e3, stroke * 1e3, step * 1e9,
                stroke / standard, step / standard_step);
  }
  return 0;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) { return vantrel::bench::run(argc, argv); }
