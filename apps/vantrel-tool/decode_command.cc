// vantrel-tool decode DICT STROKE: one stroke, its best word, labels and ranking.
#include <optional>

#include "decoding_setup.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/result_format.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/toolkit/stroke_lines.h"

namespace vantrel::tool {

namespace {

class decode_command : public subcommand {
 public:
  explicit decode_command(CLI::App* command) : subcommand(command), setup_(*command) {
    add_stroke_options(*command, stroke_, input_);
    command->add_option("--top", top_, "also list the K most probable words")
        ->check(whole_number_in(0, 1000000))
        ->capture_default_str();
    add_choice<output_format>(*command, "--format", format_,
                              {{"text", output_format::text},
                               {"json", output_format::json},
                               {"tsv", output_format::tsv}},
                              "output format");
    add_reject_option(*command, reject_);
    command->footer(
        "The stroke is angles (a count, then that many angles in radians), pen points\n"
        "(one \"x y\" or \"x,y\" per line, y up) or a JSON object with \"points\" or \"angles\".\n"
        "When no word fits the stroke (too few samples for every word, or settings\n"
        "that leave every word without weight), every probability is 0, JSON says\n"
        "\"fits\": false, and a note goes to stderr.\n"
        "Examples:\n"
        "  vantrel-tool decode dict.txt angles.txt\n"
        "  vantrel-tool decode dict.txt pen.txt --y-down --top 5 --format json\n"
        "  printf '0 0\\n10 0\\n10 10\\n' | vantrel-tool decode dict.txt - --input points\n");
  }

  int run() override {
    const decoder dec = setup_.load();
    const std::string where = display_name(stroke_);
    const stroke_record record = parse_stroke(read_input(stroke_), input_, where);
    const decode_result result = decode_stroke(dec, record.shape, setup_.shape(), {.top = top_}, where);
    if (!result.fits) report(where + ": no word fits the stroke; every probability is 0");
    write_output_file("-", reject_ ? format_with_verdict(result, format_, *reject_)
                                   : format_result(result, format_));
    return 0;
  }

 private:
  decoding_setup setup_;
  std::string stroke_;  // path, "-" for stdin
  input_format input_ = input_format::automatic;
  output_format format_ = output_format::text;
  int top_ = 0;
  std::optional<double> reject_;
};

}  // namespace

std::unique_ptr<subcommand> add_decode_command(CLI::App& tool) {
  return std::make_unique<decode_command>(tool.add_subcommand("decode", "decode one stroke"));
}

}  // namespace vantrel::tool
