// vantrel-tool decode DICT STROKE: one stroke, its best word, labels and ranking.
#include <optional>

#include "decoding_setup.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/toolkit/character_records.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/result_format.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/toolkit/stroke_lines.h"

namespace vantrel::tool {

namespace {

// Holds the options of one decode call. run() follows one of two paths, a single stroke against a
// dictionary or a drawing against a character table, chosen by whether --characters was given.
class decode_command : public subcommand {
 public:
  // setup_ adds DICT while it is being constructed, before STROKE is added below; that order
  // decides which positional argument goes where.
  explicit decode_command(CLI::App* command) : subcommand(command), setup_(*command) {
    add_stroke_options(*command, stroke_, input_);
    command->add_option("--top", top_, "also list the K most probable words")
        ->check(whole_number_in(kTopRange))
        ->capture_default_str();
    add_choice<output_format>(*command, "--format", format_,
                              {{"text", output_format::text},
                               {"json", output_format::json},
                               {"tsv", output_format::tsv}},
                              "output format");
    add_reject_option(*command, reject_);
    // The option is looked up by name, and CLI11 throws when it is not there, so this has to
    // follow add_stroke_options. Afterwards STROKE is no longer required by CLI11 itself, and the
    // setup's callback checks it instead.
    setup_.allow_characters(*command, command->get_option("STROKE"), stroke_);
    command->footer(
        "The stroke is angles (a count, then that many angles in radians), pen points\n"
        "(one \"x y\" or \"x,y\" per line, y up) or a JSON object with \"points\" or \"angles\".\n"
        "When no word fits the stroke (too few samples for every word, or settings\n"
        "that leave every word without weight), every probability is 0, JSON says\n"
        "\"fits\": false, and a note goes to stderr.\n"
        "With --characters FILE, STROKE is a drawing of several strokes, a JSON object\n"
        "{\"strokes\": [[[x, y], ...], ...]} or {\"angles\": [[...], ...]}, decoded against\n"
        "the table's entries of as many strokes; each stroke's own word follows.\n"
        "Examples:\n"
        "  vantrel-tool decode dict.txt angles.txt\n"
        "  vantrel-tool decode dict.txt pen.txt --y-down --top 5 --format json\n"
        "  printf '0 0\\n10 0\\n10 10\\n' | vantrel-tool decode dict.txt - --input points\n"
        "  vantrel-tool decode --characters characters.txt drawing.json --top 5\n");
  }

  int run() override {
    if (setup_.characters()) return run_characters();
    // Loading comes before shape() is used below, because it sets the resampling count in the
    // shape.
    const decoder dec = setup_.load();
    const std::string where = display_name(stroke_);
    const stroke_record record = parse_stroke(read_input(stroke_), input_, where);
    const decode_result result = decode_stroke(dec, record.shape, setup_.shape(), {.top = top_}, where);
    // A stroke that no word fits is not an error: the note goes to stderr, the result is still
    // written and the status stays 0.
    if (!result.fits) report(where + ": no word fits the stroke; every probability is 0");
    // format_with_verdict is used only when a threshold was given; the optional keeps "no
    // threshold" apart from a threshold of 0.
    write_output_file("-", reject_ ? format_with_verdict(result, format_, *reject_)
                                   : format_result(result, format_));
    return 0;
  }

 private:
  int run_characters() {
    refuse_for_characters(reject_.has_value(), "--reject");
    // A drawing is read as a JSON object, so only the automatic format and json go through. Any
    // other choice, such as points, is refused before a file is opened.
    refuse_for_characters(input_ != input_format::automatic && input_ != input_format::json, "--input");
    const character_decoder dec = setup_.load_characters();
    const std::string where = display_name(stroke_);
    const character_record record = parse_character_record(read_input(stroke_), where);
    // Declared outside the try because the note and the output below still need it.
    character_decoding decoding;
    try {
      decoding = decode_drawing(dec, record.strokes, top_);
    } catch (const input_error& e) {
      // decode_drawing is not told where the drawing came from, so the place is added here.
      // parse_character_record was given `where` and needs no such help.
      throw input_error(where + ": " + e.what());
    }
    // The note names the stroke count because only entries with that many strokes compete. For a
    // drawing of 3 strokes it reads "no entry of 3 strokes fits the drawing". As with a single
    // stroke, the status stays 0.
    if (!decoding.result.fits)
      report(where + ": no entry of " + std::to_string(record.strokes.size()) +
             " strokes fits the drawing; every probability is 0");
    write_output_file("-", format_character_result(dec, decoding, format_));
    return 0;
  }

  decoding_setup setup_;
  std::string stroke_;  // path, "-" for stdin
  // The automatic default also lets --characters work without --input, since run_characters()
  // accepts it.
  input_format input_ = input_format::automatic;
  output_format format_ = output_format::text;
  int top_ = 0;
  std::optional<double> reject_;
};

}  // namespace

// `tool` owns the subcommand it creates, so it has to outlive the returned object.
std::unique_ptr<subcommand> add_decode_command(CLI::App& tool) {
  return std::make_unique<decode_command>(tool.add_subcommand("decode", "decode one stroke"));
}

}  // namespace vantrel::tool
