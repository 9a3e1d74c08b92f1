// vantrel-tool batch DICT STROKES: a JSON Lines file of strokes in, one JSON
// line of results out per stroke, in input order.
#include <optional>

#include "decoding_setup.h"
#include "line_errors.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/toolkit/batch.h"
#include "vantrel/toolkit/character_records.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/progress_line.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {

namespace {

// The constructor ties the options to members and run() reads them once parsing is over. CLI11
// keeps references to those members, so the object has to stay where it is from construction to
// the end of the parse.
class batch_command : public subcommand {
 public:
  // setup_ is built before the body runs, which puts DICT ahead of STROKES; CLI11 fills positional
  // arguments in the order they were added.
  explicit batch_command(CLI::App* command) : subcommand(command), setup_(*command) {
    CLI::Option* strokes =
        command->add_option("STROKES", strokes_, "JSON Lines file, - for standard input")->required();
    add_threads_option(*command, settings_.threads);
    command->add_option("--top", settings_.top, "also list the K most probable words")
        ->check(whole_number_in(kTopRange))
        ->capture_default_str();
    add_reject_option(*command, settings_.reject);
    // This lifts the required mark from STROKES and leaves the check to a callback after parsing.
    // With --characters, the single positional argument is first parsed as DICT and then moved
    // into strokes_.
    setup_.allow_characters(*command, strokes, strokes_);
    command->footer(
        "Each line is {\"id\": ..., \"points\": [[x, y], ...]} or {\"id\": ..., \"angles\": [...]}.\n"
        "Results are JSON Lines in input order, one per non-blank line; a bad line is\n"
        "reported on stderr and as {\"line\": N, \"error\": ...}, and makes the exit status 1.\n"
        "With --characters FILE, each line is a drawing of several strokes:\n"
        "{\"id\": ..., \"strokes\": [[[x, y], ...], ...]} or {\"id\": ..., \"angles\": [[...], ...]}.\n"
        "Example:\n"
        "  vantrel-tool batch dict.txt strokes.jsonl -j 8 --top 3 > results.jsonl\n"
        "  vantrel-tool batch --characters characters.txt drawings.jsonl --top 5\n");
  }

  // Bad lines do not stop the run: each gets its note on stderr and its JSON line, and the status
  // becomes 1 at the end.
  int run() override {
    if (setup_.characters()) return run_characters();
    const decoder dec = setup_.load();
    // The shape is copied only after load(), because load() stores the combined resampling count
    // in it. Copied earlier, it would miss a count that comes from the model file.
    settings_.shape = setup_.shape();
    const std::string text = read_input(strokes_);
    // The number of lines is not known yet, so the total starts at 0 and arrives with each update.
    progress_line progress(stderr, 0);
    // errors holds a reference to progress, so progress is declared first and destroyed last.
    line_errors errors = errors_on(progress, text);
    const std::size_t failed = run_batch(
        dec, text, display_name(strokes_), settings_,
        [&](const batch_line& line) { write_line(errors, line.json, line.error); },
        [&](std::size_t done, std::size_t total) { progress.update(done, total); });
    progress.finish();
    check_stdout();
    return failed == 0 ? 0 : 1;
  }

 private:
  int run_characters() {
    // The refusal comes before the table and the drawings are read, so a wrong option combination
    // costs no work.
    refuse_for_characters(settings_.reject.has_value(), "--reject");
    const character_decoder dec = setup_.load_characters();
    const std::string text = read_input(strokes_);
    progress_line progress(stderr, 0);
    line_errors errors = errors_on(progress, text);
    std::size_t failed = 0;
    decode_character_lines(
        dec, text, display_name(strokes_), settings_.top, settings_.threads,
        [&](character_line&& line) {
          // The bool adds 1 for a line with an error and 0 for a good one. run_batch returns this
          // count itself; here the callback has to keep it.
          failed += !line.error.empty();
          write_line(errors, character_batch_line(dec, line), line.error);
        },
        [&](std::size_t done, std::size_t total) { progress.update(done, total); });
    progress.finish();
    check_stdout();
    return failed == 0 ? 0 : 1;
  }

  // The bad lines' errors on stderr, beside the progress line.
  line_errors errors_on(progress_line& progress, const std::string& text) const {
    // The lambda keeps a reference to progress, so the returned object must not outlive the
    // progress line it was made for.
    return line_errors([&progress](const std::string& error) { progress.note("vantrel-tool: " + error); },
                       display_name(strokes_), text);
  }

  static void write_line(line_errors& errors, const std::string& json, const std::string& error) {
    // The note goes to stderr before the JSON line of the same stroke is written to stdout. An
    // empty error means the line was decoded.
    if (!error.empty()) errors.add(error);
    // A closed pipe or a full disk ends the run, not only its last line.
    write_stdout(json + "\n");
  }

  decoding_setup setup_;
  std::string strokes_;  // JSON Lines path, "-" for stdin
  // Threads, top and reject are bound to options here, while shape stays at its default until
  // run() fills it in.
  batch_settings settings_;
};

}  // namespace

// The new CLI::App belongs to `tool`, and the command object only points to it, so `tool` has to
// outlive what is returned.
std::unique_ptr<subcommand> add_batch_command(CLI::App& tool) {
  return std::make_unique<batch_command>(
      tool.add_subcommand("batch", "decode a JSON Lines file of strokes"));
}

}  // namespace vantrel::tool
