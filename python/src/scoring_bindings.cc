// vantrel.evaluate and vantrel.fit, with the objects they return.
#include <pybind11/stl.h>

#include <chrono>
#include <set>

#include "bindings.h"
#include "python_objects.h"
#include "vantrel/input_error.h"
#include "vantrel/model_settings.h"
#include "vantrel/toolkit/evaluation.h"
#include "vantrel/toolkit/ordered_parallel.h"
#include "vantrel/toolkit/reject_threshold.h"
#include "vantrel/toolkit/settings_search.h"

namespace vantrel::python {

namespace {

constexpr int kMaxFolds = 1000;

struct evaluation_object {
  tool::evaluation scores{5};
  std::vector<std::string> errors;  // one per line not scored, in input order
  double seconds = 0.0;
  int threads = 1;
};

// One labelled stroke decoded for scoring, or the error it met.
struct scored_item {
  std::string truth;
  decode_result result;
  std::string error;
};

scored_item score_item(const decoder_object& d, labelled_item& item, const tool::shape_options& shape,
                       const decode_options& options) {
  scored_item out;
  parse_item(item);
  out.error = item.error;
  if (out.error.empty() && item.record.word.empty())
    out.error = item.where + ": no \"word\" to score against";
  if (!out.error.empty()) return out;
  out.truth = item.record.word;
  try {
    out.result = d.dec.decode(tool::decoding_angles(item.record.shape, shape), options);
  } catch (const std::exception& e) {
    out.error = item.where + ": " + e.what();
  }
  return out;
}

evaluation_object evaluate_set(const decoder_object& d, labelled_set& set, int top, int threads,
                               bool y_down, std::chrono::steady_clock::time_point start) {
  evaluation_object out;
  out.scores = tool::evaluation(top);
  out.threads = threads;
  {
    py::gil_scoped_release unlocked;
    const tool::shape_options shape{d.resample, y_down};
    const decode_options options{top, false, 1};
    tool::ordered_run<scored_item> run;
    run.count = set.items.size();
    run.threads = threads;
    run.task = [&](std::size_t i) { return score_item(d, set.items[i], shape, options); };
    run.deliver = [&](std::size_t, scored_item&& s) {
      if (s.error.empty())
        out.scores.add(s.truth, s.result);
      else
        out.errors.push_back(std::move(s.error));
    };
    tool::run_in_order(run);
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

void check_top(int top) {
  if (top < 1) throw std::invalid_argument("top must be 1 or more");
}

evaluation_object evaluate(const decoder_object& d, const py::handle& labelled, int top, int threads,
                           bool y_down, const std::string& on_error) {
  if (on_error != "raise" && on_error != "count")
    throw std::invalid_argument("on_error must be \"raise\" or \"count\"");
  check_top(top);
  const int thread_total = thread_count(threads);
  const auto start = std::chrono::steady_clock::now();
  labelled_set set = labelled_from_python(labelled);
  evaluation_object out = evaluate_set(d, set, top, thread_total, y_down, start);
  if (on_error == "raise" && !out.errors.empty()) throw input_error(out.errors.front());
  return out;
}

// A part of a JSON Lines file whose first line is line `first_line` of
// `source`; every error is counted.
evaluation_object evaluate_text(const decoder_object& d, const std::string& text, int top, int threads,
                                bool y_down, int first_line, const std::string& source) {
  check_top(top);
  const int thread_total = thread_count(threads);
  const auto start = std::chrono::steady_clock::now();
  labelled_set set = labelled_from_text(text, first_line, source);
  return evaluate_set(d, set, top, thread_total, y_down, start);
}

py::tuple evaluation_state(const evaluation_object& e) {
  return py::make_tuple(e.scores.counts().dump(), e.errors, e.seconds, e.threads);
}

evaluation_object evaluation_from_state(const py::tuple& t) {
  evaluation_object e;
  e.scores = tool::evaluation::from_counts(nlohmann::ordered_json::parse(t[0].cast<std::string>()));
  e.errors = t[1].cast<std::vector<std::string>>();
  e.seconds = t[2].cast<double>();
  e.threads = t[3].cast<int>();
  return e;
}

void bind_evaluation(py::module_& m) {
  py::class_<evaluation_object>(m, "Evaluation", R"doc(
The scores of decoding a labelled set, as `vantrel-tool eval` reports them.
Evaluations of parts of a set merge into the evaluation of the whole, and
pickle, so that the parts can be scored in other processes.
)doc")
      .def_property_readonly("strokes", [](const evaluation_object& e) { return e.scores.strokes(); },
                             "Strokes scored.")
      .def_property_readonly("top", [](const evaluation_object& e) { return e.scores.depth(); },
                             "The depth K of the top-K accuracy.")
      .def_property_readonly("failed", [](const evaluation_object& e) { return e.errors.size(); },
                             "Lines not scored (with on_error=\"count\").")
      .def_readonly("errors", &evaluation_object::errors, "Their messages, in input order.")
      .def_readonly("seconds", &evaluation_object::seconds, "Wall-clock time of the scoring.")
      .def_readonly("threads", &evaluation_object::threads, "Threads it ran on.")
      .def(
          "hits_at",
          [](const evaluation_object& e, int rank) {
            if (rank < 1 || rank > e.scores.depth())
              throw std::invalid_argument("rank must lie in 1 to " + std::to_string(e.scores.depth()));
            return e.scores.hits_at(rank);
          },
          py::arg("rank"), "Strokes whose word ranked within the first `rank`.")
      .def_property_readonly(
          "accuracy",
          [](const evaluation_object& e) {
            return e.scores.strokes() > 0 ? double(e.scores.hits_at(1)) / e.scores.strokes() : 0.0;
          },
          "Top-1 accuracy.")
      .def_property_readonly(
          "accuracy_at_rank",
          [](const evaluation_object& e) {
            std::vector<double> out;
            for (int r = 1; r <= e.scores.depth(); ++r)
              out.push_back(e.scores.strokes() > 0 ? double(e.scores.hits_at(r)) / e.scores.strokes() : 0.0);
            return out;
          },
          "Accuracy at ranks 1 to K.")
      .def_property_readonly(
          "per_word",
          [](const evaluation_object& e) {
            std::vector<py::tuple> out;
            for (const tool::word_score& w : e.scores.per_word())
              out.push_back(py::make_tuple(w.word, w.strokes, w.top1, w.topk));
            return out;
          },
          "(word, strokes, top-1 hits, top-K hits) per true word, by word.")
      .def_property_readonly(
          "confusions",
          [](const evaluation_object& e) {
            std::vector<py::tuple> out;
            for (const tool::confusion& c : e.scores.confusions())
              out.push_back(py::make_tuple(c.truth, c.decoded, c.count));
            return out;
          },
          "(true word, decoded word, strokes) for every mistake, most frequent first.")
      .def("confusion_csv", [](const evaluation_object& e) { return e.scores.confusion_csv(); },
           "The confusion matrix as `vantrel-tool eval --csv` writes it.")
      .def(
          "report",
          [](const evaluation_object& e, std::optional<double> seconds, std::optional<int> threads) {
            return e.scores.report(seconds.value_or(e.seconds), threads.value_or(e.threads),
                                   e.errors.size());
          },
          py::arg("seconds") = py::none(), py::arg("threads") = py::none(),
          "The report `vantrel-tool eval` prints.")
      .def("__str__", [](const evaluation_object& e) {
        return e.scores.report(e.seconds, e.threads, e.errors.size());
      })
      .def(
          "merge",
          [](evaluation_object& e, const evaluation_object& other) {
            e.scores.merge(other.scores);
            e.errors.insert(e.errors.end(), other.errors.begin(), other.errors.end());
            e.seconds += other.seconds;
          },
          py::arg("other"),
          "Adds the strokes another evaluation of the same depth scored (its errors after these).")
      .def(py::pickle(&evaluation_state, &evaluation_from_state));
}

// ---- fit --------------------------------------------------------------------

struct fit_object {
  model_object model;
  tool::fit_result fit;
  std::vector<tool::tradeoff_row> tradeoff;  // held out, at the standard thresholds
  bool searched_resample = false;
};

std::set<std::string> marked_words(const stringdist& dictionary) {
  std::set<std::string> out;
  for (int i = 0; i < dictionary.count; ++i) out.insert(std::string("^") + dictionary.strings[i] + "$");
  return out;
}

// The strokes of a labelled set that fit can use; throws input_error with
// the first one it cannot.
std::vector<tool::stroke_record> fit_strokes(labelled_set& set, const stringdist& dictionary, bool y_down) {
  const std::set<std::string> words = marked_words(dictionary);
  std::vector<tool::stroke_record> out;
  for (labelled_item& item : set.items) {
    parse_item(item);
    if (!item.error.empty()) throw input_error(item.error);
    if (item.record.word.empty()) throw input_error(item.where + ": no \"word\" to fit to");
    if (!words.contains(item.record.word))
      throw input_error(item.where + ": the word " + item.record.word + " is not in the dictionary");
    try {
      tool::decoding_angles(item.record.shape, {2, y_down});
    } catch (const input_error& e) {
      throw input_error(item.where + ": " + e.what());
    }
    out.push_back(std::move(item.record));
  }
  return out;
}

fit_object fit(const dictionary_object& dict, const py::handle& labelled, int folds,
               double target_accuracy, bool y_down, int threads) {
  if (folds < 2 || folds > kMaxFolds)
    throw std::invalid_argument("folds must be a whole number from 2 to " + std::to_string(kMaxFolds));
  if (!kAdvanceRange.holds(target_accuracy))
    throw std::invalid_argument("target_accuracy must lie in " + kAdvanceRange.text());
  const int thread_total = thread_count(threads);
  labelled_set set = labelled_from_python(labelled);
  py::gil_scoped_release unlocked;
  std::vector<tool::stroke_record> strokes = fit_strokes(set, dict.words.get(), y_down);
  if (strokes.size() < static_cast<std::size_t>(folds))
    throw input_error(set.source + ": " + std::to_string(strokes.size()) + " strokes are too few for " +
                      std::to_string(folds) + " folds");
  tool::outcome_table table(dict.words.get(), std::move(strokes), y_down, thread_total);
  const tool::candidate standard{model_settings{}, tool::shape_options{}.resample};
  tool::search_space space;
  fit_object out;
  out.searched_resample = table.has_points();
  if (!out.searched_resample) space.resample = {standard.resample};  // angles are not resampled
  out.fit = tool::fit_settings(table, space, folds, standard);

  std::vector<tool::scored_stroke> held_out;
  for (const tool::stroke_outcome& o : out.fit.held_out_outcomes)
    held_out.push_back({o.best_probability, o.correct});
  const std::optional<double> suggested = tool::suggest_threshold(held_out, target_accuracy);
  out.tradeoff = tool::tradeoff_table(held_out, tool::standard_thresholds());

  tool::model_file& model = out.model.file;
  model.settings = out.fit.chosen.settings;
  model.resample = out.fit.chosen.resample;
  model.dictionary_words = tool::distinct_words(dict.words.get());
  model.dictionary_checksum = tool::dictionary_checksum(dict.words.get());
  model.figures = tool::fit_figures{out.fit.training.strokes,    folds,
                                    out.fit.training.accuracy(), out.fit.training.mean_log_posterior,
                                    out.fit.held_out.accuracy(), out.fit.standard.accuracy(),
                                    target_accuracy,             suggested};
  out.model.name = "the fitted model";
  return out;
}

void bind_fit(py::module_& m) {
  py::class_<tool::fit_score>(m, "FitScore", "How one set of settings scores on labelled strokes.")
      .def_readonly("strokes", &tool::fit_score::strokes)
      .def_readonly("correct", &tool::fit_score::correct, "strokes decoded as their word")
      .def_property_readonly("accuracy", &tool::fit_score::accuracy)
      .def_readonly("mean_log_posterior", &tool::fit_score::mean_log_posterior,
                    "of the true word, floored at log(1e-12) per stroke")
      .def("__repr__", [](const tool::fit_score& s) {
        return "FitScore(correct=" + std::to_string(s.correct) + ", strokes=" + std::to_string(s.strokes) + ")";
      });
  py::class_<fit_object>(m, "FitResult", "The outcome of fit(): the model and the figures behind it.")
      .def_readonly("model", &fit_object::model, "The fitted Model, with its FitFigures.")
      .def_property_readonly("training", [](const fit_object& f) { return f.fit.training; },
                             "The chosen settings on all strokes.")
      .def_property_readonly("held_out", [](const fit_object& f) { return f.fit.held_out; },
                             "k-fold: each fold scored with settings fitted on the others.")
      .def_property_readonly("standard", [](const fit_object& f) { return f.fit.standard; },
                             "The standard model on all strokes.")
      .def_readonly("searched_resample", &fit_object::searched_resample,
                    "Whether resample was searched (pen points) or kept (angles).")
      .def_property_readonly(
          "tradeoff",
          [](const fit_object& f) {
            std::vector<py::tuple> out;
            for (const tool::tradeoff_row& r : f.tradeoff)
              out.push_back(py::make_tuple(r.threshold, r.accepted, r.correct));
            return out;
          },
          "(threshold, accepted, correct among accepted) on the held-out strokes.");
}

}  // namespace

void bind_scoring(py::module_& m) {
  bind_evaluation(m);
  bind_fit(m);
  m.def("evaluate", &evaluate, py::arg("decoder"), py::arg("labelled"), py::arg("top") = 5,
        py::arg("threads") = 0, py::arg("y_down") = false, py::arg("on_error") = "raise", R"doc(
Decodes a labelled set and scores it as `vantrel-tool eval` does. `labelled`
is a JSON Lines path (lines with "word" and "points" or "angles") or an
iterable of (stroke, word) pairs. A line that cannot be scored raises
ValueError, or with on_error="count" is counted in .failed.
)doc");
  m.def("_evaluate_text", &evaluate_text, py::arg("decoder"), py::arg("text"), py::arg("top") = 5,
        py::arg("threads") = 1, py::arg("y_down") = false, py::arg("first_line") = 1,
        py::arg("source") = "<text>",
        "evaluate() over JSON Lines text numbered from `first_line`, counting every error; "
        "for vantrel.dask.");
  m.def("fit", &fit, py::arg("dictionary"), py::arg("labelled"), py::arg("folds") = 5,
        py::arg("target_accuracy") = 0.95, py::arg("y_down") = false, py::arg("threads") = 0, R"doc(
Learns the model's settings from a labelled set as `vantrel-tool fit` does:
a grid, then a refinement one setting at a time, with k-fold cross-validation,
and suggests the reject threshold reaching `target_accuracy`. Every word must
be in the dictionary. Returns a FitResult whose .model saves the same model
file as `vantrel-tool fit -o`.
)doc");
}

}  // namespace vantrel::python
