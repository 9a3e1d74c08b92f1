#include "fit_command.h"

#include <chrono>
#include <cstdio>
#include <set>

#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/progress_line.h"
#include "vantrel/toolkit/reject_threshold.h"
#include "vantrel/toolkit/stroke.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/input_files.h"

namespace vantrel::tool {

namespace {

std::set<std::string> marked_words(const stringdist& dictionary) {
  std::set<std::string> out;
  for (int i = 0; i < dictionary.count; ++i) out.insert(std::string("^") + dictionary.strings[i] + "$");
  return out;
}

// One line as a labelled stroke of a dictionary word; throws input_error.
stroke_record labelled_stroke(const numbered_line& line, const std::string& where,
                              const std::set<std::string>& words, bool y_down) {
  stroke_record r = parse_stroke_record(line.text, where);
  if (r.word.empty()) throw input_error(where + ": no \"word\" to fit to");
  if (!words.contains(r.word))
    throw input_error(where + ": the word " + r.word + " is not in the dictionary");
  try {
    decoding_angles(r.shape, {2, y_down});
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
  return r;
}

}  // namespace

std::vector<stroke_record> read_labelled_strokes(const std::string& labelled, int folds, bool y_down,
                                                 const stringdist& dictionary) {
  const std::string file = display_name(labelled);
  const std::string text = read_input(labelled);
  const std::set<std::string> words = marked_words(dictionary);
  std::vector<stroke_record> strokes;
  int failed = 0;
  for (const numbered_line& line : split_jsonl(text)) {
    try {
      strokes.push_back(labelled_stroke(line, file + ":" + std::to_string(line.number), words, y_down));
    } catch (const input_error& e) {
      std::fprintf(stderr, "vantrel-tool: %s\n", e.what());
      ++failed;
    }
  }
  if (failed > 0)
    throw input_error(file + ": " + std::to_string(failed) + " lines cannot be used; nothing fitted");
  if (strokes.size() < static_cast<std::size_t>(folds))
    throw input_error(file + ": " + std::to_string(strokes.size()) + " strokes are too few for " +
                      std::to_string(folds) + " folds");
  return strokes;
}

namespace {

// "  LABEL  0.9233 (277/300)  -0.2356": one row of the table of figures.
std::string score_row(const std::string& label, const fit_score& s) {
  char counts[64];
  std::snprintf(counts, sizeof counts, "%.4f (%d/%d)", s.accuracy(), s.correct, s.strokes);
  char row[256];
  std::snprintf(row, sizeof row, "  %-36s %-22s %.4f\n", label.c_str(), counts, s.mean_log_posterior);
  return row;
}

std::string settings_flags(const candidate& c, bool with_resample) {
  char text[160];
  std::snprintf(text, sizeof text, "--sigma %.6g --advance-root %.6g --advance %.6g",
                c.settings.sigma, c.settings.advance_root, c.settings.advance);
  return with_resample ? text + (" --resample " + std::to_string(c.resample)) : text;
}

std::string fit_report(const fit_result& fit, const fit_options& options, bool searched_resample,
                       std::span<const scored_stroke> held_out, std::optional<double> suggested) {
  const int n = fit.training.strokes;
  std::string out = "strokes: " + std::to_string(n) + "\n";
  out += "chosen: " + settings_flags(fit.chosen, searched_resample) + "\n";
  char header[128];
  std::snprintf(header, sizeof header, "  %-36s %-22s %s\n", "", "top-1 accuracy", "mean log posterior");
  out += header;
  out += score_row("fitted, on all strokes", fit.training);
  out += score_row(std::to_string(options.folds) + "-fold held-out, fitted", fit.held_out);
  out += score_row("default settings (nothing fitted)", fit.standard);

  out += "\nreject trade-off on the held-out strokes:\n";
  out += format_tradeoff(tradeoff_table(held_out, standard_thresholds()), n);
  char target[160];
  if (suggested) {
    const std::vector<double> at{*suggested};
    const tradeoff_row row = tradeoff_table(held_out, at).front();
    std::snprintf(target, sizeof target,
                  "suggested: --reject %g for accuracy >= %g (held out: %.4f accepted, %.4f right)\n",
                  *suggested, options.target_accuracy, double(row.accepted) / n,
                  row.accepted > 0 ? double(row.correct) / row.accepted : 0.0);
  } else {
    std::snprintf(target, sizeof target, "suggested: no --reject threshold reaches accuracy %g\n",
                  options.target_accuracy);
  }
  return out + target;
}

}  // namespace

int run_fit(const fit_options& options) {
  const word_list dictionary = read_dictionary(options.dictionary.c_str());
  check_direction_words(dictionary.get(), options.dictionary);
  if (!options.output.empty()) check_model_writable(options.output);
  outcome_table table(dictionary.get(), read_labelled_strokes(options.labelled, options.folds, options.y_down, dictionary.get()),
                      options.y_down, options.threads);

  const candidate standard{model_settings{}, shape_options{}.resample};
  search_space space = options.space;
  const bool searched_resample = table.has_points();
  if (!searched_resample) space.resample = {standard.resample};  // angles are not resampled

  progress_line progress(stderr, planned_scores(space, options.folds, table.size()));
  // Found strokes arrive in bursts; redraw five times a second at most.
  auto last_drawn = std::chrono::steady_clock::now();
  table.on_progress = [&](std::size_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_drawn < std::chrono::milliseconds(200)) return;
    last_drawn = now;
    progress.update(done);
  };
  const fit_result fit = fit_settings(table, space, options.folds, standard);
  progress.finish();

  std::vector<scored_stroke> held_out;
  for (const stroke_outcome& o : fit.held_out_outcomes) held_out.push_back({o.best_probability, o.correct});
  const std::optional<double> suggested = suggest_threshold(held_out, options.target_accuracy);
  std::string report = fit_report(fit, options, searched_resample, held_out, suggested);

  if (!options.output.empty()) {
    model_file model;
    model.settings = fit.chosen.settings;
    model.resample = fit.chosen.resample;
    model.dictionary_words = distinct_words(dictionary.get());
    model.dictionary_checksum = dictionary_checksum(dictionary.get());
    model.figures = fit_figures{fit.training.strokes,         options.folds,
                                fit.training.accuracy(),      fit.training.mean_log_posterior,
                                fit.held_out.accuracy(),      fit.standard.accuracy(),
                                options.target_accuracy,      suggested};
    write_model(options.output, model);
    report += "model written to " + options.output + "\n";
  }
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}

}  // namespace vantrel::tool
