// The whole fit: labelled strokes read and checked against the dictionary,
// the settings searched and cross-validated, a reject threshold suggested,
// the model file and the report that `vantrel-tool fit` prints.
#ifndef VANTREL_TOOL_FIT_RECIPE_H
#define VANTREL_TOOL_FIT_RECIPE_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/settings_search.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct fit_request {
  int folds = 5;
  int threads = 1;
  double target_accuracy = 0.95;
  bool y_down = false;
  search_space space;
};

// Every non-blank line of `text` as a labelled stroke of a word of
// `dictionary`. Each unusable line goes to `report` ("FILE:LINE: what");
// then, or when the strokes are fewer than the folds, throws input_error.
std::vector<stroke_record> read_labelled_strokes(std::string_view text, const std::string& file,
                                                 const stringdist& dictionary,
                                                 const fit_request& request,
                                                 const std::function<void(const std::string&)>& report);

// Throws input_error at `where` unless `record` is labelled with a word of
// `dictionary` and has length; `read_labelled_strokes` checks every line so.
void check_labelled_stroke(const stroke_record& record, const std::string& where,
                           const stringdist& dictionary, bool y_down);

struct fitted_model {
  model_file model;
  std::string report;  // "strokes: ...", the figures, the trade-off, the suggestion
  fit_result fit;      // the scores behind the figures
  bool searched_resample = false;  // pen points; angles keep the standard resampling
};

// Fits the settings to `strokes` (as read above). `progress`, when given,
// is called with the strokes scored so far and the most there will be, at
// most five times a second.
fitted_model fit_model(const stringdist& dictionary, std::vector<stroke_record> strokes,
                       const fit_request& request,
                       const std::function<void(std::size_t, std::size_t)>& progress = {});

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_FIT_RECIPE_H
