// vantrel-tool eval DICT LABELLED: accuracy on labelled strokes, per word,
// the confusions, and the reject trade-off.
#include <chrono>
#include <cstdio>
#include <optional>

#include "decoding_setup.h"
#include "line_errors.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/toolkit/character_evaluation.h"
#include "vantrel/toolkit/labelled_scoring.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/progress_line.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {

namespace {

// Scores labelled strokes or drawings. Both modes meet in write_report(), which decides where the
// report and the confusion matrix go; the exit status depends on lines that failed, not on how
// many answers were wrong.
class eval_command : public subcommand {
 public:
  explicit eval_command(CLI::App* command) : subcommand(command), setup_(*command) {
    CLI::Option* labelled =
        command->add_option("LABELLED", labelled_, "JSON Lines with \"word\", - for stdin")->required();
    add_threads_option(*command, threads_);
    // The lower bound is 1, not that of kTopRange, because a top-K accuracy needs at least one
    // rank to look at.
    command->add_option("--top", top_, "depth K of the top-K accuracy")
        ->check(whole_number_in(1, kTopRange.high))
        ->capture_default_str();
    command->add_option("--csv", csv_, "write the confusion matrix to FILE; - writes it to stdout, the report to stderr");
    add_reject_option(*command, reject_);
    setup_.allow_characters(*command, labelled, labelled_);
    command->footer(
        "Lines as for batch, plus \"word\": the word written, as RU or ^RU$.\n"
        "A stroke no word fits counts as a miss at every rank, decoded as (none).\n"
        "With --characters FILE, lines are drawings as for batch with \"char\", the\n"
        "character drawn, and optionally \"words\", the stroke words it was drawn with.\n"
        "Example:\n"
        "  vantrel-tool eval dict.txt labelled.jsonl --top 3 --csv confusion.csv\n"
        "  vantrel-tool eval --characters characters.txt drawings.jsonl --model learned.json\n");
  }

  int run() override {
    // The output file is checked before anything is read or decoded, so an unusable --csv path
    // does not surface only after a long run.
    if (!csv_.empty()) {
      std::vector<std::string> inputs = setup_.inputs();
      // The setup knows just its own files, so the labelled input is added here. With --characters
      // the parse callback has already moved the drawings' path into labelled_, so this holds in
      // both modes.
      inputs.push_back(labelled_);
      refuse_output_onto_inputs(csv_, inputs);
      check_output_writable(csv_);
    }
    if (setup_.characters()) return run_characters();
    const decoder dec = setup_.load();
    const std::string text = read_input(labelled_);
    // The clock starts after the decoder is loaded and the input read, so the reported time is
    // that of decoding and scoring.
    const auto start = std::chrono::steady_clock::now();
    progress_line progress(stderr, 0);
    // The lambda refers to progress, which is therefore declared first and outlives errors.
    line_errors errors([&](const std::string& error) { progress.note("vantrel-tool: " + error); }, display_name(labelled_), text);
    const labelled_scores scored = score_labelled_lines(
        dec, text, display_name(labelled_), {setup_.shape(), {.top = top_}, threads_},
        [&](const std::string& error) { errors.add(error); },
        [&](std::size_t done, std::size_t total) { progress.update(done, total); });
    progress.finish();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    write_report(labelled_report(scored, elapsed.count(), threads_, reject_), scored.scores.confusion_csv());
    // Wrong answers leave the status at 0; only lines that could not be scored make it 1.
    return scored.failed == 0 ? 0 : 1;
  }

 private:
  int run_characters() {
    // The threshold is refused before the table and the drawings are read.
    refuse_for_characters(reject_.has_value(), "--reject");
    const character_decoder dec = setup_.load_characters();
    const std::string text = read_input(labelled_);
    const std::string file = display_name(labelled_);
    const auto start = std::chrono::steady_clock::now();
    progress_line progress(stderr, 0);
    character_evaluation scores(dec, top_);
    std::size_t failed = 0;
    decode_character_lines(
        dec, text, file, top_, threads_,
        [&](character_line&& line) {
          // Scoring can object to a drawing that was decoded without trouble. Its message is put
          // into line.error, so the code below reports and counts it just like a line that failed
          // earlier.
          try {
            if (line.error.empty()) scores.add(line.record, line.decoding);
          } catch (const input_error& e) {
            // The scorer is handed only the record and the decoding, so file and line are put in
            // front here, as in "drawings.jsonl:4: ".
            line.error = file + ":" + std::to_string(line.line) + ": " + e.what();
          }
          if (line.error.empty()) return;
          progress.note("vantrel-tool: " + line.error);
          ++failed;
        },
        [&](std::size_t done, std::size_t total) { progress.update(done, total); });
    progress.finish();
    // With nothing scored there is no accuracy to report, so the command ends with an error
    // instead. If 3 lines were read and all 3 failed, the message adds "that could be scored"; for
    // an input without drawings it stops at "no labelled drawings".
    if (scores.characters().strokes() == 0)
      throw input_error(file + ": no labelled drawings" + (failed > 0 ? " that could be scored" : ""));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    write_report(scores.report(elapsed.count(), threads_, failed), scores.characters().confusion_csv());
    return failed == 0 ? 0 : 1;
  }

  // With --csv -, standard output carries the matrix alone, so it stays a
  // CSV file, and the report goes to stderr. Otherwise the file comes first,
  // so that the report follows only a matrix written in full.
  void write_report(const std::string& report, const std::string& matrix) const {
    // The report is written first here, but to stderr, so redirecting stdout captures nothing but
    // the matrix.
    if (csv_ == "-") {
      std::fputs(report.c_str(), stderr);
      write_output_file("-", matrix);
      return;
    }
    // If writing the matrix throws, the report below is not printed.
    if (!csv_.empty()) write_output_file(csv_, matrix);
    write_output_file("-", report);
  }

  decoding_setup setup_;
  std::string labelled_;  // JSON Lines with "word", "-" for stdin
  int threads_ = 1;
  int top_ = 5;
  std::string csv_;  // confusion matrix file; empty for none
  std::optional<double> reject_;
};

}  // namespace

// The command object keeps a pointer to an App that `tool` owns, so `tool` has to outlive it.
std::unique_ptr<subcommand> add_eval_command(CLI::App& tool) {
  return std::make_unique<eval_command>(
      tool.add_subcommand("eval", "score decoding on labelled strokes"));
}

}  // namespace vantrel::tool
