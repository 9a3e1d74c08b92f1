#include "train_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "fit_command.h"
#include "vantrel/decoder.h"
#include "vantrel/format_string.h"
#include "vantrel/input_files.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/state_training.h"

namespace vantrel::tool {
namespace {

// "  LABEL  0.9833 (2950/3000)  -0.0612"
std::string score_row(const std::string& label, const training_score& s) {
  return format_string("  %-40s %-22s %.4f\n", label.c_str(),
                       format_string("%.4f (%d/%d)", s.accuracy(), s.correct, s.strokes).c_str(),
                       s.mean_log_posterior);
}

std::string candidate_label(const held_out_figure& f) {
  return format_string("%d sub-state%s, %d iterations", f.substates, f.substates == 1 ? "" : "s", f.iterations);
}

// The most frequent (truth, decoded) pairs that differ, as "^1$ -> ^D$  12".
std::string confusion_rows(const train_result& r, const training_score& s, int limit) {
  std::map<std::pair<int, int>, int> counts;
  for (std::size_t i = 0; i < r.truth.size(); ++i)
    if (s.decoded[i] != r.truth[i]) ++counts[{r.truth[i], s.decoded[i]}];
  std::vector<std::pair<int, std::pair<int, int>>> rows;
  for (const auto& [pair, count] : counts) rows.push_back({-count, pair});
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (int i = 0; i < std::min<int>(limit, static_cast<int>(rows.size())); ++i) {
    const auto& [truth, decoded] = rows[i].second;
    out += format_string("  %-16s -> %-16s %5d\n", ("^" + r.words.words[truth] + "$").c_str(),
                         ("^" + r.words.words[decoded] + "$").c_str(), -rows[i].first);
  }
  return out.empty() ? "  none\n" : out;
}

std::string train_report(const train_result& r, const train_options& options, double seconds) {
  const candidate& g = r.global;
  std::string out = format_string("strokes: %d\n", static_cast<int>(r.truth.size()));
  out += format_string("global settings: --sigma %.6g --advance-root %.6g --advance %.6g --resample %d\n",
                       g.settings.sigma, g.settings.advance_root, g.settings.advance, g.resample);
  out += format_string("\n%d-fold held-out:%-25s %-22s %s\n", options.folds, "", "top-1 accuracy", "mean log posterior");
  out += score_row("global settings alone (before)", r.before.score);
  for (const held_out_figure& f : r.candidates) out += score_row(candidate_label(f), f.score);
  out += format_string("\nchosen: %s\n", candidate_label(r.after).c_str());
  out += score_row("held out (after)", r.after.score);
  out += score_row("trained on all strokes, on them", r.training);
  out += "\nmost frequent held-out confusions before (true -> decoded):\n" + confusion_rows(r, r.before.score, 8);
  out += "most frequent held-out confusions after (true -> decoded):\n" + confusion_rows(r, r.after.score, 8);
  out += format_string("\ntrained in %.1f s on %d threads\n", seconds, options.threads);
  return out;
}

// One line on stderr, redrawn in place, when stderr is a terminal.
class status_line {
 public:
  status_line() : enabled_(isatty(STDERR_FILENO) != 0) {}
  void show(const std::string& text) {
    if (!enabled_) return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  void finish() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace

CLI::App* add_train_command(CLI::App& app, train_options& options) {
  CLI::App* command = app.add_subcommand("train", "learn a state model of every direction from labelled strokes");
  command->add_option("DICT", options.dictionary, "dictionary file: a count, then word weight pairs")->required();
  command->add_option("LABELLED", options.labelled, "JSON Lines with \"word\", - for stdin")->required();
  command->add_option("-o,--output", options.output, "write the model file to FILE");
  command->add_option("--model", options.model,
                      "start from this model file's global settings (fit's) instead of searching them");
  command->add_option("--substates", options.substates, "sub-states per letter (default: cross-validation chooses 1 to 3)")
      ->check(CLI::Range(1, kMaxSubstates));
  command->add_flag("--turn", options.turn, "also learn a density of the angle turned between samples");
  command->add_option("--iterations", options.iterations, "most discriminative iterations")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  command->add_option("--em-iterations", options.em_iterations, "expectation-maximisation iterations before it")
      ->check(CLI::Range(0, 1000))
      ->capture_default_str();
  command->add_option("--folds", options.folds, "cross-validation folds")->check(CLI::Range(2, 1000))->capture_default_str();
  options.threads = available_cores();
  command->add_option("-j,--jobs", options.threads, "threads (default: all cores); the result is the same for any")
      ->check(CLI::Range(1, 1024));
  command->add_flag("--y-down", options.y_down, "pen points are screen coordinates (y down)");
  command->footer(
      "Starts from the global settings fit would choose, runs expectation-maximisation over\n"
      "each stroke's own word, then maximises the posterior of the true word against all\n"
      "words (L-BFGS); k-fold cross-validation chooses the sub-states and the stopping point.\n"
      "The model is per direction: it decodes words no stroke was labelled with.\n"
      "Example:\n"
      "  vantrel-tool train dict.txt labelled.jsonl --turn -o learned.json\n"
      "  vantrel-tool eval other-dict.txt test.jsonl --model learned.json\n");
  return command;
}

int run_train(const train_options& options) {
  const auto begin = std::chrono::steady_clock::now();
  const word_list dictionary = read_dictionary(options.dictionary.c_str());
  check_direction_words(dictionary.get(), options.dictionary);
  if (!options.output.empty()) check_model_writable(options.output);
  const std::vector<stroke_record> strokes =
      read_labelled_strokes(options.labelled, options.folds, options.y_down, dictionary.get());

  status_line status;
  train_plan plan;
  if (options.substates > 0) plan.substates = {options.substates};
  plan.folds = options.folds;
  plan.y_down = options.y_down;
  plan.options.turn = options.turn;
  if (!options.model.empty()) {
    const model_file given = read_model(options.model);
    plan.global = candidate{given.settings, given.resample};
    plan.global->settings.states = nullptr;  // the global settings only
  }
  plan.options.threads = options.threads;
  plan.options.max_iterations = options.iterations;
  plan.options.em_iterations = options.em_iterations;
  std::vector<int> checkpoints;
  for (int it : plan.options.checkpoints)
    if (it < options.iterations) checkpoints.push_back(it);
  checkpoints.push_back(options.iterations);
  plan.options.checkpoints = checkpoints;
  plan.options.on_progress = [&](const std::string& text) { status.show("train: " + text); };
  const train_result result = train_state_model(dictionary.get(), strokes, plan);
  status.finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::string report = train_report(result, options, seconds);

  if (!options.output.empty()) {
    model_file model;
    model.settings = result.global.settings;
    model.settings.states = std::make_shared<const state_model>(result.model);
    model.resample = result.global.resample;
    model.dictionary_words = distinct_words(dictionary.get());
    model.dictionary_checksum = dictionary_checksum(dictionary.get());
    model.training = train_figures{static_cast<int>(strokes.size()),
                                   options.folds,
                                   result.substates,
                                   result.iterations,
                                   result.training.accuracy(),
                                   result.after.score.accuracy(),
                                   result.after.score.mean_log_posterior,
                                   result.before.score.accuracy()};
    write_model(options.output, model);
    report += "model written to " + options.output + "\n";
  }
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}

}  // namespace vantrel::tool
