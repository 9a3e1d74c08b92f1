// vantrel-tool fit DICT LABELLED [-o MODEL]: learns the model's settings from
// labelled strokes, reports them beside the standard model's, suggests a
// reject threshold and writes the model file.
#include <cstdio>

#include "line_errors.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/toolkit/checked_dictionary.h"
#include "vantrel/toolkit/fit_recipe.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/progress_line.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {

namespace {

// Binds the command line to its members and, once parsed, turns labelled strokes into a model file
// and a report. CLI11 keeps references to the members the options fill, so the object must stay at
// one address until parsing is over; the base class's deleted copy operations help to keep it
// there.
class fit_command : public subcommand {
 public:
  explicit fit_command(CLI::App* command) : subcommand(command) {
    command->add_option("DICT", dictionary_, "dictionary file: a count, then word weight pairs")
        ->required();
    command->add_option("LABELLED", labelled_, "JSON Lines with \"word\", - for stdin")->required();
    command->add_option("-o,--output", output_,
                        "write the model file to FILE; - writes it to stdout, the report to stderr");
    command->add_option("--folds", request_.folds, "cross-validation folds")
        ->check(whole_number_in(2, 1000))
        ->capture_default_str();
    command->add_option("--target-accuracy", request_.target_accuracy,
                        "suggest the --reject threshold that reaches this accuracy")
        ->check(number_in(kAdvanceRange))
        ->capture_default_str();
    add_threads_option(*command, request_.threads);
    command->add_flag("--y-down", request_.y_down, "pen points are screen coordinates (y down)");
    command->footer(
        "Searches --sigma, --advance-root, --advance and, for pen points, --resample\n"
        "(a coarse grid, then a refinement one setting at a time) for the most strokes\n"
        "decoded right, ties going to the higher mean log posterior of the true word.\n"
        "Lines as for eval; every word must be in the dictionary. The model file is\n"
        "replaced only once it is written in full.\n"
        "Example:\n"
        "  vantrel-tool fit dict.txt labelled.jsonl -o model.json --target-accuracy 0.99\n"
        "  vantrel-tool eval dict.txt test.jsonl --model model.json --reject 0.6\n");
  }

  int run() override {
    // Both checks come before anything is read, so a refused output path ends the run before time
    // goes into fitting. Without -o there is no model file to check.
    if (!output_.empty()) {
      const std::vector<std::string> inputs{dictionary_, labelled_};
      refuse_output_onto_inputs(output_, inputs);
      check_model_writable(output_);
    }
    const word_list dictionary = read_checked_dictionary(dictionary_, kDictionaryRole);
    const std::string text = read_input(labelled_);
    std::vector<stroke_record> strokes;
    {
      // The block ends the life of errors before the progress line starts on the same stream,
      // because its destructor prints the closing count. With 7 refused lines, five messages
      // appear and then "2 more lines were refused, 7 in all", even when the reader throws.
      line_errors errors(report, display_name(labelled_), text);
      strokes = read_labelled_strokes(text, display_name(labelled_), dictionary.get(), request_,
                                      [&](const std::string& error) { errors.add(error); });
    }
    progress_line progress(stderr, 0);
    // The strokes are moved into the fit and must not be used after this call.
    fitted_model fitted =
        fit_model(dictionary.get(), std::move(strokes), request_,
                  [&](std::size_t done, std::size_t total) { progress.update(done, total); });
    // Progress goes to stderr, where the report also goes for "-o -", so the line is finished
    // before either output is written.
    progress.finish();
    if (output_.empty()) {
      write_output_file("-", fitted.report);
    } else if (output_ == "-") {
      // Stdout carries the model alone here, so that it can be piped; the report goes out first
      // and is seen even if writing the model throws.
      std::fputs(fitted.report.c_str(), stderr);
      write_model(output_, fitted.model);
    } else {
      // The model is written first, so "model written to" is printed only after write_model has
      // returned without throwing.
      write_model(output_, fitted.model);
      write_output_file("-", fitted.report + "model written to " + output_ + "\n");
    }
    return 0;
  }

 private:
  std::string dictionary_;
  std::string labelled_;  // JSON Lines with "word", "-" for stdin
  std::string output_;    // model file to write; empty for none
  fit_request request_;
};

}  // namespace

std::unique_ptr<subcommand> add_fit_command(CLI::App& tool) {
  return std::make_unique<fit_command>(
      tool.add_subcommand("fit", "learn the model's settings from labelled strokes"));
}

}  // namespace vantrel::tool
