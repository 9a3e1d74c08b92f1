// vantrel-tool eval DICT LABELLED: accuracy on labelled strokes, per word,
// the confusions, and the reject trade-off.
#include <chrono>
#include <cstdio>
#include <optional>

#include "decoding_setup.h"
#include "line_errors.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/toolkit/labelled_scoring.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/progress_line.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {

namespace {

class eval_command : public subcommand {
 public:
  explicit eval_command(CLI::App* command) : subcommand(command), setup_(*command) {
    command->add_option("LABELLED", labelled_, "JSON Lines with \"word\", - for stdin")->required();
    add_threads_option(*command, threads_);
    command->add_option("--top", top_, "depth K of the top-K accuracy")
        ->check(whole_number_in(1, 1000000))
        ->capture_default_str();
    command->add_option("--csv", csv_, "write the confusion matrix to FILE; - writes it to stdout, the report to stderr");
    add_reject_option(*command, reject_);
    command->footer(
        "Lines as for batch, plus \"word\": the word written, as RU or ^RU$.\n"
        "A stroke no word fits counts as a miss at every rank, decoded as (none).\n"
        "Example:\n"
        "  vantrel-tool eval dict.txt labelled.jsonl --top 3 --csv confusion.csv\n");
  }

  int run() override {
    if (!csv_.empty()) {
      std::vector<std::string> inputs = setup_.inputs();
      inputs.push_back(labelled_);
      refuse_output_onto_inputs(csv_, inputs);
      check_output_writable(csv_);
    }
    const decoder dec = setup_.load();
    const std::string text = read_input(labelled_);
    const auto start = std::chrono::steady_clock::now();
    progress_line progress(stderr, 0);
    line_errors errors([&](const std::string& error) { progress.note("vantrel-tool: " + error); }, display_name(labelled_), text);
    const labelled_scores scored = score_labelled_lines(
        dec, text, display_name(labelled_), {setup_.shape(), {.top = top_}, threads_},
        [&](const std::string& error) { errors.add(error); },
        [&](std::size_t done, std::size_t total) { progress.update(done, total); });
    progress.finish();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const std::string report = labelled_report(scored, elapsed.count(), threads_, reject_);
    if (csv_ == "-") {
      // Standard output carries the matrix alone, so it stays a CSV file.
      std::fputs(report.c_str(), stderr);
      write_output_file("-", scored.scores.confusion_csv());
    } else {
      // The file first, so that the report follows only a matrix written in full.
      if (!csv_.empty()) write_output_file(csv_, scored.scores.confusion_csv());
      write_output_file("-", report);
    }
    return scored.failed == 0 ? 0 : 1;
  }

 private:
  decoding_setup setup_;
  std::string labelled_;  // JSON Lines with "word", "-" for stdin
  int threads_ = 1;
  int top_ = 5;
  std::string csv_;  // confusion matrix file; empty for none
  std::optional<double> reject_;
};

}  // namespace

std::unique_ptr<subcommand> add_eval_command(CLI::App& tool) {
  return std::make_unique<eval_command>(
      tool.add_subcommand("eval", "score decoding on labelled strokes"));
}

}  // namespace vantrel::tool
