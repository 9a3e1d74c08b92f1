// vantrel-tool train DICT LABELLED [-o MODEL]: learns a state model of every
// direction from labelled strokes, cross-validated, reports the held-out
// figures before and after and writes the model file.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/decoder.h"
#include "vantrel/format_string.h"
#include "vantrel/toolkit/checked_dictionary.h"
#include "vantrel/toolkit/fit_recipe.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/state_training.h"
#include "vantrel/toolkit/stroke_input.h"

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

std::string train_report(const train_result& r, int folds, int threads, double seconds) {
  const candidate& g = r.global;
  std::string out = format_string("strokes: %d\n", static_cast<int>(r.truth.size()));
  out += format_string("global settings: --sigma %.6g --advance-root %.6g --advance %.6g --resample %d\n",
                       g.settings.sigma, g.settings.advance_root, g.settings.advance, g.resample);
  out += format_string("\n%d-fold held-out:%-25s %-22s %s\n", folds, "", "top-1 accuracy", "mean log posterior");
  out += score_row("global settings alone (before)", r.before.score);
  for (const held_out_figure& f : r.candidates) out += score_row(candidate_label(f), f.score);
  out += format_string("\nchosen: %s\n", candidate_label(r.after).c_str());
  out += score_row("held out (after)", r.after.score);
  out += score_row("held out, choice by the other folds", r.chosen_elsewhere);
  out += score_row("trained on all strokes, on them", r.training);
  out += "\nmost frequent held-out confusions before (true -> decoded):\n" + confusion_rows(r, r.before.score, 8);
  out += "most frequent held-out confusions after (true -> decoded):\n" + confusion_rows(r, r.after.score, 8);
  out += format_string("\ntrained in %.1f s on %d threads\n", seconds, threads);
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


class train_command : public subcommand {
 public:
  explicit train_command(CLI::App* command) : subcommand(command) {
    command->add_option("DICT", dictionary_, "dictionary file: a count, then word weight pairs")->required();
    command->add_option("LABELLED", labelled_, "JSON Lines with \"word\", - for stdin")->required();
    command->add_option("-o,--output", output_, "write the model file to FILE");
    command->add_option("--model", model_,
                        "start from this model file's global settings (fit's) instead of searching them");
    command->add_option("--substates", substates_, "sub-states per letter (default: cross-validation chooses 1 to 3)")
        ->check(whole_number_in(1, kMaxSubstates));
    command->add_flag("--turn", plan_.options.turn, "also learn a density of the angle turned between samples");
    command->add_flag("--chord", plan_.options.chord,
                      "also learn a density of the direction over the neighbouring samples");
    command->add_flag("--word-start", plan_.options.word_start,
                      "also learn a word's first state apart: a stroke's entry, not a corner's");
    command->add_option("--iterations", plan_.options.max_iterations, "most discriminative iterations")
        ->check(whole_number_in(0, 100000))
        ->capture_default_str();
    command->add_option("--em-iterations", plan_.options.em_iterations, "expectation-maximisation iterations before it")
        ->check(whole_number_in(0, 1000))
        ->capture_default_str();
    command->add_option("--folds", plan_.folds, "cross-validation folds")->check(whole_number_in(2, 1000))->capture_default_str();
    add_threads_option(*command, plan_.options.threads);
    command->add_flag("--y-down", plan_.y_down, "pen points are screen coordinates (y down)");
    command->footer(
        "Starts from the global settings fit would choose, runs expectation-maximisation over\n"
        "each stroke's own word, then maximises the posterior of the true word against all\n"
        "words (L-BFGS); k-fold cross-validation chooses the sub-states and the stopping point.\n"
        "The model is per direction: it decodes words no stroke was labelled with. The result\n"
        "is the same for any -j.\n"
        "Example:\n"
        "  vantrel-tool train dict.txt labelled.jsonl --turn -o learned.json\n"
        "  vantrel-tool eval other-dict.txt test.jsonl --model learned.json\n");
  }

  int run() override {
    const auto begin = std::chrono::steady_clock::now();
    if (!output_.empty()) {
      const std::vector<std::string> inputs{dictionary_, labelled_};
      refuse_output_onto_inputs(output_, inputs);
      check_model_writable(output_);
    }
    const word_list dictionary = read_checked_dictionary(dictionary_);
    fit_request request;
    request.folds = plan_.folds;
    request.y_down = plan_.y_down;
    const std::vector<stroke_record> strokes =
        read_labelled_strokes(read_input(labelled_), display_name(labelled_), dictionary.get(), request,
                              [](const std::string& error) { report(error); });
    if (substates_ > 0) plan_.substates = {substates_};
    std::vector<int> checkpoints;
    for (int it : plan_.options.checkpoints)
      if (it < plan_.options.max_iterations) checkpoints.push_back(it);
    checkpoints.push_back(plan_.options.max_iterations);
    plan_.options.checkpoints = checkpoints;
    if (!model_.empty()) {
      const model_file given = read_model(model_);
      plan_.global = candidate{given.settings, given.resample};
      plan_.global->settings.states = nullptr;  // the global settings only
    }
    status_line status;
    plan_.options.on_progress = [&](const std::string& text) { status.show("train: " + text); };
    const train_result result = train_state_model(dictionary.get(), strokes, plan_);
    status.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::string text = train_report(result, plan_.folds, plan_.options.threads, seconds);
    if (!output_.empty()) {
      write_model(output_, trained_model_file(result, dictionary.get(), plan_.folds));
      text += "model written to " + output_ + "\n";
    }
    write_output_file("-", text);
    return 0;
  }

 private:
  std::string dictionary_;
  std::string labelled_;
  std::string output_;  // model file to write; empty for none
  std::string model_;   // global settings to start from; empty: searched
  int substates_ = 0;   // 0: cross-validation chooses
  train_plan plan_;
};

}  // namespace

std::unique_ptr<subcommand> add_train_command(CLI::App& tool) {
  return std::make_unique<train_command>(
      tool.add_subcommand("train", "learn a state model of every direction from labelled strokes"));
}

}  // namespace vantrel::tool
