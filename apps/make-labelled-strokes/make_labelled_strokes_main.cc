// make-labelled-strokes: seeded labelled strokes from a dictionary's words
// with a known angular noise, as JSON Lines for `vantrel-tool eval` and `fit`.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <stdexcept>

#include "vantrel/toolkit/stroke_generator.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"
#include "vantrel/version.h"

// The exit status tells the kinds of failure apart: 2 for a command line that does not parse, 1
// for a failure while reading, generating or writing, 0 otherwise. The two try blocks keep them
// separate.
int main(int argc, char** argv) {
  CLI::App app("Writes labelled strokes drawn from a dictionary, with a known angular noise.",
               "make-labelled-strokes");
  std::string dictionary_path;
  vantrel::tool::generator_settings settings;
  app.add_option("DICT", dictionary_path, "dictionary file; words are drawn by their weights")
      ->required();
  // capture_default_str shows the value settings.strokes holds now, so the help follows the
  // defaults of generator_settings. A count outside the range, such as 0, fails in the parse and
  // ends with status 2.
  app.add_option("-n,--strokes", settings.strokes, "number of strokes")
      ->check(CLI::Range(1, 10000000))
      ->capture_default_str();
  app.add_option("--sigma", settings.sigma, "standard deviation of every angle, radians")
      ->check(CLI::Range(0.0, 10.0))
      ->capture_default_str();
  app.add_option("--min-samples", settings.min_samples, "fewest samples per letter")
      ->check(CLI::Range(1, 10000))
      ->capture_default_str();
  app.add_option("--max-samples", settings.max_samples, "most samples per letter")
      ->check(CLI::Range(1, 10000))
      ->capture_default_str();
  app.add_flag("--points", settings.points, "write pen points (steps of uneven length), not angles");
  app.add_option("--seed", settings.seed, "random seed")->capture_default_str();
  app.set_version_flag("--version", std::string("make-labelled-strokes ") + vantrel::kVersion);
  app.footer("Example:\n  make-labelled-strokes examples/pen_dict.txt -n 400 --sigma 0.5 --points > set.jsonl\n");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version by throwing a ParseError, with exit code 0; app.exit
    // prints their text and returns that 0.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "make-labelled-strokes: %s (see --help)\n", e.what());
    return 2;
  }

  try {
    const vantrel::word_list dictionary = vantrel::read_dictionary(dictionary_path.c_str());
    vantrel::check_direction_words(dictionary.get(), dictionary_path);
    // The whole set is built in memory before the first byte is written, so a failure while
    // generating leaves stdout empty. The price is memory that grows with the number of strokes.
    const std::string text =
        vantrel::tool::labelled_jsonl(vantrel::tool::generate_labelled_strokes(dictionary.get(), settings));
    // fwrite may only fill the stdio buffer, so a full disk can first show at the flush; both
    // results are checked.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      throw std::runtime_error("cannot write the strokes");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-labelled-strokes: %s\n", e.what());
    return 1;
  }
  return 0;
}
