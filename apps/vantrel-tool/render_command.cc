// vantrel-tool render DICT STROKE -o FILE: the decoded stroke as SVG.
#include "decoding_setup.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/resample.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/toolkit/stroke_lines.h"
#include "vantrel/toolkit/svg_render.h"

namespace vantrel::tool {

namespace {

// Decodes one stroke and draws it. CLI11 fills positionals in the order they are declared, and
// setup_ is built in the initialiser list, so anything it declares comes before STROKE.
class render_command : public subcommand {
 public:
  explicit render_command(CLI::App* command) : subcommand(command), setup_(*command) {
    add_stroke_options(*command, stroke_, input_);
    command->add_option("-o,--output", output_, "SVG file to write, - for stdout")->required();
    command->footer(
        "Draws the stroke with every segment coloured by its label, and the weight of\n"
        "each position of the best word over time.\n"
        "Example:\n"
        "  vantrel-tool render dict.txt pen.txt -o stroke.svg && rsvg-convert stroke.svg -o stroke.png\n");
  }

  int run() override {
    std::vector<std::string> inputs = setup_.inputs();
    inputs.push_back(stroke_);
    // The stroke file joins the setup's own inputs, so the output path is compared with everything
    // this run reads. This and the next check come before the loading and decoding.
    refuse_output_onto_inputs(output_, inputs);
    check_output_writable(output_);
    const decoder dec = setup_.load();
    const std::string where = display_name(stroke_);
    const stroke_record record = parse_stroke(read_input(stroke_), input_, where);
    // Position weights are asked for because the picture plots them over time for the best word.
    const decode_result result = decode_stroke(dec, record.shape, setup_.shape(),
                                               {.top = 3, .position_weights = true}, where);
    // decoding_path is given the shape settings, y_down among them, but the raw points go straight
    // to the picture, so screen coordinates have to be flipped here.
    const std::vector<point> raw =
        setup_.shape().y_down ? flip_y(record.shape.points) : record.shape.points;
    write_output_file(output_, render_svg({raw, decoding_path(record.shape, setup_.shape()), result}));
    return 0;
  }

 private:
  decoding_setup setup_;
  std::string stroke_;
  input_format input_ = input_format::automatic;
  std::string output_;  // SVG path, "-" for stdout
};

}  // namespace

std::unique_ptr<subcommand> add_render_command(CLI::App& tool) {
  return std::make_unique<render_command>(
      tool.add_subcommand("render", "draw a decoded stroke as SVG"));
}

}  // namespace vantrel::tool
