// `vantrel-tool fit`: learns the model's settings from labelled strokes,
// reports them beside the standard model's, suggests a reject threshold
// and writes the model file.
#ifndef VANTREL_TOOL_FIT_COMMAND_H
#define VANTREL_TOOL_FIT_COMMAND_H

#include <string>

#include "vantrel/toolkit/settings_search.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {

struct fit_options {
  std::string dictionary;
  std::string labelled;  // JSON Lines with "word", "-" for stdin
  std::string output;    // model file to write; empty for none
  int folds = 5;
  int threads = 1;
  double target_accuracy = 0.95;
  bool y_down = false;
  search_space space;
};

// The labelled strokes of `labelled`, every word in `dictionary`, at least
// `folds` of them. Unusable lines are reported on stderr, and then the whole
// file is refused with an input_error.
std::vector<stroke_record> read_labelled_strokes(const std::string& labelled, int folds, bool y_down,
                                                 const stringdist& dictionary);

// Returns the exit status. Unusable lines are reported on stderr, and then
// nothing is fitted; errors that end the command are thrown as input_error.
int run_fit(const fit_options& options);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_FIT_COMMAND_H
