// vantrel-tool: decode pen strokes one at a time or in batches, score a
// labelled set, and draw what the decoder saw.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "commands.h"
#include "fit_command.h"
#include "model_option.h"
#include "train_command.h"
#include "vantrel/decoder.h"
#include "vantrel/model_settings.h"
#include "vantrel/toolkit/ordered_parallel.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

namespace {

using namespace vantrel::tool;

// A check on the number an option is given, described as `what` in errors.
CLI::Validator number_that(std::function<bool(double)> holds, const std::string& what) {
  return CLI::Validator(
      [holds, what](std::string& text) -> std::string {
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
            !holds(value))
          return "must be " + what + ", got " + text;
        return {};
      },
      what);
}

CLI::Validator number_in(const vantrel::setting_range& range) {
  return number_that([range](double v) { return range.holds(v); }, "in " + range.text());
}

void add_common_options(CLI::App& command, common_options& common) {
  command.add_option("DICT", common.dictionary, "dictionary file: a count, then word weight pairs")
      ->required();
  command.add_option("--sigma", common.model.sigma, "standard deviation of the angle density")
      ->check(number_in(vantrel::kSigmaRange))
      ->capture_default_str();
  command.add_option("--advance-root", common.model.advance_root,
                     "share the root passes on per step")
      ->check(number_in(vantrel::kAdvanceRange))
      ->capture_default_str();
  command.add_option("--advance", common.model.advance, "share other inner nodes pass on per step")
      ->check(number_in(vantrel::kAdvanceRange))
      ->capture_default_str();
  command.add_option("--resample", common.shape.resample,
                     "resample pen points to K points equally spaced along the stroke")
      ->check(CLI::Range(2, 10000))
      ->capture_default_str();
  command.add_flag("--y-down", common.shape.y_down, "pen points are screen coordinates (y down)");
  add_model_option(command, common);
}

void add_reject_option(CLI::App& command, std::optional<double>& reject) {
  command
      .add_option_function<double>(
          "--reject", [&reject](double p) { reject = p; },
          "report a stroke as rejected when its best word's probability is below P")
      ->type_name("P")
      ->check(number_that([](double v) { return v >= 0.0 && v <= 1.0; }, "in [0, 1]"));
}

// An option taking one of the names in `choices`, stored as its value.
template <typename Enum>
CLI::Option* add_choice(CLI::App& command, const std::string& name, Enum& target,
                        const std::vector<std::pair<std::string, Enum>>& choices,
                        const std::string& description) {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  return command
      .add_option_function<std::string>(
          name,
          [&target, choices](const std::string& picked) {
            for (const auto& choice : choices)
              if (choice.first == picked) target = choice.second;
          },
          description)
      ->check(CLI::IsMember(names))
      ->type_name("NAME")
      ->default_str(names.front());
}

void add_input_option(CLI::App& command, input_format& input) {
  add_choice<input_format>(command, "--input", input,
                           {{"auto", input_format::automatic},
                            {"angles", input_format::angles},
                            {"points", input_format::points},
                            {"json", input_format::json}},
                           "stroke format");
}

void add_threads_option(CLI::App& command, int& threads) {
  threads = vantrel::available_cores();
  command.add_option("-j,--jobs", threads, "decoding threads (default: all cores)")
      ->check(CLI::Range(1, 1024));
}

int run_guarded(const std::function<int()>& command) {
  try {
    return command();
  } catch (const vantrel::input_error& e) {
    std::fprintf(stderr, "vantrel-tool: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vantrel-tool: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrel-tool: %s\n", e.what());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Decodes pen strokes against a dictionary of direction-words.", "vantrel-tool");
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  vantrel-tool decode examples/pen_dict.txt examples/pen_ru.txt --top 3\n"
      "  vantrel-tool batch examples/pen_dict.txt examples/strokes.jsonl -j 4\n"
      "  vantrel-tool eval examples/pen_dict.txt examples/labelled.jsonl --csv matrix.csv\n"
      "  vantrel-tool render examples/pen_dict.txt examples/pen_ru.txt -o ru.svg\n"
      "  vantrel-tool fit examples/pen_dict.txt examples/fit_strokes.jsonl -o model.json\n"
      "Run 'vantrel-tool COMMAND --help' for the options of each command.\n");

  decode_options_cli decode;
  CLI::App* decode_command = app.add_subcommand("decode", "decode one stroke");
  add_common_options(*decode_command, decode.common);
  decode_command->add_option("STROKE", decode.stroke, "stroke file, - for standard input")
      ->required();
  add_input_option(*decode_command, decode.input);
  decode_command->add_option("--top", decode.top, "also list the K most probable words")
      ->check(CLI::Range(0, 1000000));
  add_choice<output_format>(*decode_command, "--format", decode.format,
                            {{"text", output_format::text},
                             {"json", output_format::json},
                             {"tsv", output_format::tsv}},
                            "output format");
  add_reject_option(*decode_command, decode.reject);
  decode_command->footer(
      "The stroke is angles (a count, then that many angles in radians), pen points\n"
      "(one \"x y\" or \"x,y\" per line, y up) or a JSON object with \"points\" or \"angles\".\n"
      "Examples:\n"
      "  vantrel-tool decode dict.txt angles.txt\n"
      "  vantrel-tool decode dict.txt pen.txt --y-down --top 5 --format json\n"
      "  printf '0 0\\n10 0\\n10 10\\n' | vantrel-tool decode dict.txt - --input points\n");

  batch_options batch;
  CLI::App* batch_command = app.add_subcommand("batch", "decode a JSON Lines file of strokes");
  add_common_options(*batch_command, batch.common);
  batch_command->add_option("STROKES", batch.strokes, "JSON Lines file, - for standard input")
      ->required();
  add_threads_option(*batch_command, batch.threads);
  batch_command->add_option("--top", batch.top, "also list the K most probable words")
      ->check(CLI::Range(0, 1000000));
  add_reject_option(*batch_command, batch.reject);
  batch_command->footer(
      "Each line is {\"id\": ..., \"points\": [[x, y], ...]} or {\"id\": ..., \"angles\": [...]}.\n"
      "Results are JSON Lines in input order; a bad line is reported on stderr and\n"
      "as {\"line\": N, \"error\": ...}, and makes the exit status 1.\n"
      "Example:\n"
      "  vantrel-tool batch dict.txt strokes.jsonl -j 8 --top 3 > results.jsonl\n");

  eval_options eval;
  CLI::App* eval_command = app.add_subcommand("eval", "score decoding on labelled strokes");
  add_common_options(*eval_command, eval.common);
  eval_command->add_option("LABELLED", eval.labelled, "JSON Lines with \"word\", - for stdin")
      ->required();
  add_threads_option(*eval_command, eval.threads);
  eval_command->add_option("--top", eval.top, "depth K of the top-K accuracy")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  eval_command->add_option("--csv", eval.csv, "write the confusion matrix to FILE");
  add_reject_option(*eval_command, eval.reject);
  eval_command->footer(
      "Lines as for batch, plus \"word\": the word written, as RU or ^RU$.\n"
      "Example:\n"
      "  vantrel-tool eval dict.txt labelled.jsonl --top 3 --csv confusion.csv\n");

  render_options render;
  CLI::App* render_command = app.add_subcommand("render", "draw a decoded stroke as SVG");
  add_common_options(*render_command, render.common);
  render_command->add_option("STROKE", render.stroke, "stroke file, - for standard input")
      ->required();
  add_input_option(*render_command, render.input);
  render_command->add_option("-o,--output", render.output, "SVG file to write, - for stdout")
      ->required();
  render_command->footer(
      "Draws the stroke with every segment coloured by its label, and the weight of\n"
      "each position of the best word over time.\n"
      "Example:\n"
      "  vantrel-tool render dict.txt pen.txt -o stroke.svg && rsvg-convert stroke.svg -o stroke.png\n");

  fit_options fit;
  CLI::App* fit_command = app.add_subcommand("fit", "learn the model's settings from labelled strokes");
  fit_command->add_option("DICT", fit.dictionary, "dictionary file: a count, then word weight pairs")
      ->required();
  fit_command->add_option("LABELLED", fit.labelled, "JSON Lines with \"word\", - for stdin")
      ->required();
  fit_command->add_option("-o,--output", fit.output, "write the model file to FILE");
  fit_command->add_option("--folds", fit.folds, "cross-validation folds")
      ->check(CLI::Range(2, 1000))
      ->capture_default_str();
  fit_command->add_option("--target-accuracy", fit.target_accuracy,
                          "suggest the --reject threshold that reaches this accuracy")
      ->check(number_in(vantrel::kAdvanceRange))
      ->capture_default_str();
  add_threads_option(*fit_command, fit.threads);
  fit_command->add_flag("--y-down", fit.y_down, "pen points are screen coordinates (y down)");
  fit_command->footer(
      "Searches --sigma, --advance-root, --advance and, for pen points, --resample\n"
      "(a coarse grid, then a refinement one setting at a time) for the most strokes\n"
      "decoded right, ties going to the higher mean log posterior of the true word.\n"
      "Lines as for eval; every word must be in the dictionary.\n"
      "Example:\n"
      "  vantrel-tool fit dict.txt labelled.jsonl -o model.json --target-accuracy 0.99\n"
      "  vantrel-tool eval dict.txt test.jsonl --model model.json --reject 0.6\n");

  train_options train;
  CLI::App* train_command = add_train_command(app, train);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty()) {
      std::fprintf(stderr, "vantrel-tool: unknown command \"%s\" (see --help)\n", argv[1]);
      return 2;
    }
    std::fprintf(stderr, "vantrel-tool: %s (see --help)\n", e.what());
    return 2;
  }

  if (fit_command->parsed()) return run_guarded([&] { return run_fit(fit); });
  if (train_command->parsed()) return run_guarded([&] { return run_train(train); });
  if (decode_command->parsed())
    return run_guarded([&] {
      apply_model_file(*decode_command, decode.common);
      return run_decode(decode);
    });
  if (batch_command->parsed())
    return run_guarded([&] {
      apply_model_file(*batch_command, batch.common);
      return run_batch(batch);
    });
  if (eval_command->parsed())
    return run_guarded([&] {
      apply_model_file(*eval_command, eval.common);
      return run_eval(eval);
    });
  return run_guarded([&] {
    apply_model_file(*render_command, render.common);
    return run_render(render);
  });
}
