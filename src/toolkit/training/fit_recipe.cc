/*
 * Reads labelled strokes and fits decoder settings to them. read_labelled_strokes turns JSONL text
 * into records whose words are in the dictionary; fit_model hands them to an outcome_table, lets
 * fit_settings choose the settings by cross-validation, picks a reject threshold from the held-out
 * strokes and packs model, figures and report text into one result. The reader and
 * check_labelled_stroke share check_stroke, so both apply the same conditions; fit_model does not
 * look the words up again and relies on its caller for that.
 */
#include "vantrel/toolkit/fit_recipe.h"

#include <chrono>
#include <set>

#include "vantrel/format_string.h"
#include "vantrel/input_error.h"
#include "vantrel/toolkit/number_text.h"
#include "vantrel/toolkit/reject_threshold.h"
#include "vantrel/toolkit/stroke.h"

namespace vantrel::tool {

namespace {

// The dictionary string RU enters as ^RU$, so a label passes only in its marked form. A string
// listed twice collapses into one entry.
std::set<std::string> marked_words(const stringdist& dictionary) {
  std::set<std::string> out;
  for (int i = 0; i < dictionary.count; ++i) out.insert(std::string("^") + dictionary.strings[i] + "$");
  return out;
}

// Throws input_error for a record that cannot be fitted, naming it by `where`. The checks run from
// label to shape, so a record with several faults is reported for the first one alone.
void check_stroke(const stroke_record& r, const std::string& where, const std::set<std::string>& words,
                  bool y_down) {
  if (r.word.empty()) throw input_error(where + ": no \"word\" to fit to");
  if (!words.contains(r.word))
    throw input_error(where + ": the word " + r.word + " is not in the dictionary");
  try {
    // The angles are thrown away: the call is made only for its input_error, raised here while
    // `where` can still tell which line the shape came from.
    decoding_angles(r.shape, {2, y_down});
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
}

// One line as a labelled stroke of a dictionary word; throws input_error.
stroke_record labelled_stroke(const numbered_line& line, const std::string& where,
                              const std::set<std::string>& words, bool y_down) {
  stroke_record r = parse_stroke_record(line.text, where);
  check_stroke(r, where, words, y_down);
  return r;
}

// "  LABEL  0.9233 (277/300)  -0.2356": one row of the table of figures.
std::string score_row(const std::string& label, const fit_score& s) {
  return format_string("  %-36s %-22s %.4f\n", label.c_str(),
                       share_text(s.correct, s.strokes).c_str(), s.mean_log_posterior);
}

// The flags that give exactly the chosen settings.
std::string settings_flags(const candidate& c, bool with_resample) {
  std::string out = "--sigma " + round_trip_text(c.settings.sigma) + " --advance-root " +
                    round_trip_text(c.settings.advance_root) + " --advance " +
                    round_trip_text(c.settings.advance);
  return with_resample ? out + " --resample " + std::to_string(c.resample) : out;
}

std::string suggestion(std::span<const scored_stroke> held_out, double target,
                       std::optional<double> suggested) {
  if (!suggested)
    return "suggested: no --reject threshold reaches accuracy " + round_trip_text(target) + "\n";
  const std::vector<double> at{*suggested};
  const tradeoff_row row = tradeoff_table(held_out, at).front();
  const int n = static_cast<int>(held_out.size());
  return format_string("suggested: --reject %s for accuracy >= %s (held out: %.4f accepted, %.4f right)\n",
                       round_trip_text(*suggested).c_str(), round_trip_text(target).c_str(),
                       n > 0 ? double(row.accepted) / n : 0.0,
                       row.accepted > 0 ? double(row.correct) / row.accepted : 0.0);
}

std::string fit_report(const fit_result& fit, int folds, bool searched_resample,
                       std::span<const scored_stroke> held_out, double target,
                       std::optional<double> suggested) {
  // Also serves as the total for the trade-off table: each stroke is held out in exactly one fold,
  // so held_out has as many entries as there are strokes.
  const int n = fit.training.strokes;
  std::string out = "strokes: " + std::to_string(n) + "\n";
  out += "chosen: " + settings_flags(fit.chosen, searched_resample) + "\n";
  out += format_string("  %-36s %-22s %s\n", "", "top-1 accuracy", "mean log posterior");
  out += score_row("fitted, on all strokes", fit.training);
  out += score_row(std::to_string(folds) + "-fold held-out, fitted", fit.held_out);
  out += score_row("default settings (nothing fitted)", fit.standard);
  out += "\nreject trade-off on the held-out strokes:\n";
  out += format_tradeoff(tradeoff_table(held_out, standard_thresholds()), n);
  return out + suggestion(held_out, target, suggested);
}

}  // namespace

// Builds the word set anew on each call, which suits single records; a loop over many should build
// it once, as read_labelled_strokes does.
void check_labelled_stroke(const stroke_record& record, const std::string& where,
                           const stringdist& dictionary, bool y_down) {
  check_stroke(record, where, marked_words(dictionary), y_down);
}

std::vector<stroke_record> read_labelled_strokes(std::string_view text, const std::string& file,
                                                 const stringdist& dictionary,
                                                 const fit_request& request,
                                                 const std::function<void(const std::string&)>& report) {
  const std::set<std::string> words = marked_words(dictionary);
  std::vector<stroke_record> strokes;
  int failed = 0;
  for (const numbered_line& line : split_jsonl(text)) {
    // Catching per line lets one pass report every unusable line before the throw below.
    try {
      strokes.push_back(labelled_stroke(line, file + ":" + std::to_string(line.number), words,
                                        request.y_down));
    } catch (const input_error& e) {
      report(e.what());
      ++failed;
    }
  }
  if (failed > 0)
    throw input_error(file + ": " + std::to_string(failed) + " lines cannot be used; nothing fitted");
  // Stroke i is held out in fold i % folds, so 4 strokes in 5 folds would leave fold 4 with
  // nothing to hold out.
  if (strokes.size() < static_cast<std::size_t>(request.folds))
    throw input_error(file + ": " + std::to_string(strokes.size()) + " strokes are too few for " +
                      std::to_string(request.folds) + " folds");
  return strokes;
}

fitted_model fit_model(const stringdist& dictionary, std::vector<stroke_record> strokes,
                       const fit_request& request,
                       const std::function<void(std::size_t, std::size_t)>& progress) {
  outcome_table table(dictionary, std::move(strokes), request.y_down, request.threads);
  const candidate standard{model_settings{}, shape_options{}.resample};
  search_space space = request.space;
  const bool searched_resample = table.has_points();
  // One K keeps the grid from repeating equal decodes, and leaves the refinement no neighbour to
  // try.
  if (!searched_resample) space.resample = {standard.resample};  // angles are not resampled

  // Fixed before the search starts and counted as if nothing were reused, so the final `done` can
  // be smaller than `planned`.
  const std::size_t planned = planned_decodes(space, request.folds, table.size());
  // Found strokes arrive in bursts; report five times a second at most.
  auto last_reported = std::chrono::steady_clock::now();
  if (progress)
    table.on_progress = [&](std::size_t done) {
      const auto now = std::chrono::steady_clock::now();
      // The clock starts before the first decode, so the first 200 ms pass in silence, and the
      // last count is dropped when it follows another too closely.
      if (now - last_reported < std::chrono::milliseconds(200)) return;
      last_reported = now;
      progress(done, planned);
    };
  const fit_result fit = fit_settings(table, space, request.folds, standard);

  std::vector<scored_stroke> held_out;
  for (const stroke_outcome& o : fit.held_out_outcomes) held_out.push_back({o.best_probability, o.correct});
  // Taken from held-out outcomes, whose settings were chosen without the stroke in question; on
  // the training outcomes a threshold would tend to look better than it is on new strokes.
  const std::optional<double> suggested = suggest_threshold(held_out, request.target_accuracy);

  fitted_model out;
  out.model.settings = fit.chosen.settings;
  out.model.resample = fit.chosen.resample;
  out.model.dictionary_words = distinct_words(dictionary);
  out.model.dictionary_checksum = dictionary_checksum(dictionary);
  out.model.figures = fit_figures{fit.training.strokes,    request.folds,
                                  fit.training.accuracy(), fit.training.mean_log_posterior,
                                  fit.held_out.accuracy(), fit.standard.accuracy(),
                                  request.target_accuracy, suggested};
  out.report = fit_report(fit, request.folds, searched_resample, held_out, request.target_accuracy,
                          suggested);
  out.fit = fit;
  out.searched_resample = searched_resample;
  return out;
}

}  // namespace vantrel::tool
