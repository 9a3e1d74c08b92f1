// vantrel.evaluate and vantrel.fit, with the objects they return.
#include <pybind11/stl.h>

#include <chrono>

#include "bindings.h"
#include "python_objects.h"
#include "vantrel/format_string.h"
#include "vantrel/input_error.h"
#include "vantrel/model_settings.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/toolkit/evaluation.h"
#include "vantrel/toolkit/fit_recipe.h"
#include "vantrel/toolkit/labelled_scoring.h"
#include "vantrel/toolkit/stroke_lines.h"
#include "vantrel/toolkit/ordered_parallel.h"
#include "vantrel/toolkit/reject_threshold.h"
#include "vantrel/toolkit/settings_search.h"

namespace vantrel::python {

namespace {

// Scores a decoder on labelled strokes and fits model settings to such strokes, for Python's
// evaluate() and fit(). Input is either JSON Lines text, which goes to the toolkit's readers, or
// converted pairs, which are handled here. Options are checked first, then Python values are
// converted while the GIL is held, and the long computation runs without it, so that order must be
// kept. Evaluation gathers scores, verdicts and error messages in one object that can be merged,
// pickled and printed; fitting also derives a trade-off table from the held-out strokes.
constexpr int kMaxFolds = 1000;

// `errors` and `scored.failed` describe the same strokes. score_pairs raises both together, while
// merging and unpickling set the count from the size of `errors`; code that touches one must keep
// the other in step. The depth of 5 is a placeholder that new_evaluation and unpickling replace.
struct evaluation_object {
  tool::labelled_scores scored{5};
  std::vector<std::string> errors;  // one per line not scored, in input order
  double seconds = 0.0;
  int threads = 1;
  std::optional<double> reject;  // the threshold whose trade-off the report shows
};

// Evaluation ranks at least the best word.
void check_top(int top) { tool::checked_option(tool::whole_range{1, tool::kTopRange.high}, "top", top); }

void check_reject(const std::optional<double>& reject) {
  // No threshold means nothing to check, and the report then goes without the rejection part.
  if (reject) tool::checked_option(tool::kRejectRange, "reject", *reject);
}

// Pairs are scored as the lines of a file are (labelled_scoring), with
// their index for a line number.
void score_pairs(const decoder_object& d, labelled_set& set, const tool::line_decoding& how,
                 evaluation_object& out) {
  // The run has two halves: `task` decodes item i on a worker thread, and `deliver` takes the
  // outcomes in input order and adds them to `out`.
  tool::ordered_run<tool::line_outcome> run;
  run.count = set.items.size();
  run.threads = how.threads;
  // The strokes themselves are spread over how.threads, so each decode keeps to one thread.
  // Otherwise 8 workers could start 8 threads each, 64 in all.
  decode_options one_thread = how.options;
  one_thread.threads = 1;
  // Runs without the GIL, so it must not touch Python objects. It needs no lock on the set,
  // because each call uses just its own item.
  run.task = [&](std::size_t i) {
    tool::line_outcome o;
    // A pair that could not be converted passes its message on undecoded, which keeps its place
    // among the other errors.
    o.error = set.items[i].error;
    if (!o.error.empty()) return o;
    // Moves the stroke out of the set, so a set of pairs can be scored once. The item's `where`
    // stays behind for the decoder's messages.
    o.record = std::move(set.items[i].record);
    try {
      // An input_error becomes the outcome's message and the run goes on. A cancellation is a
      // different type and is not caught here, so it can end the run.
      o.result = tool::decode_stroke(d.dec, o.record.shape, how.shape, one_thread, set.items[i].where);
    } catch (const input_error& e) {
      o.error = e.what();
    }
    return o;
  };
  // Changes `out` without a lock, and so relies on outcomes being handed over one at a time.
  run.deliver = [&](std::size_t, tool::line_outcome&& o) {
    if (!o.error.empty()) {
      out.errors.push_back(std::move(o.error));
      ++out.scored.failed;
      return;
    }
    out.scored.scores.add(o.record.word, o.result);
    // A stroke is correct when the result fits and its best word is the true one. A wrong word at
    // probability 0.9 is kept as {0.9, false}, which the reject threshold's trade-off needs.
    out.scored.verdicts.push_back({o.result.probability, o.result.fits && o.result.word == o.record.word});
  };
  tool::run_in_order(run);
  // Tested after the run, when the failures are known. An empty list gives "labelled: no labelled
  // strokes"; three failed pairs and no good one add "that could be scored".
  if (out.scored.scores.strokes() == 0)
    throw input_error(set.source + ": no labelled strokes" +
                      (out.scored.failed > 0 ? " that could be scored" : std::string()));
}

// Scores JSON Lines text, or pairs, into `out`; every error is collected
// there, also when it throws input_error for a set with no stroke to score.
void evaluate_set(const decoder_object& d, labelled_set& set, int first_line, bool y_down,
                  evaluation_object& out) {
  // A steady clock, so that a change of the system time during the run cannot distort the
  // duration.
  const auto start = std::chrono::steady_clock::now();
  // new_evaluation stored the requested `top` as the depth of the empty scores, and it is read
  // back here for the decode options.
  const int top = out.scored.scores.depth();
  // The body runs with the GIL released. `stop` goes into the decode options, which is how Ctrl-C
  // reaches the decoder.
  interruptible([&](const cancellation* stop) {
    const tool::line_decoding how{{d.resample, y_down}, {.top = top, .cancel = stop}, out.threads, first_line};
    if (set.text) {
      // The scores are assigned when the call returns, but messages arrive through the callback as
      // they occur. If the call throws, `out.errors` is filled while `out.scored` is still the
      // empty one.
      out.scored = tool::score_labelled_lines(
          d.dec, *set.text, set.source, how, [&](const std::string& e) { out.errors.push_back(e); });
    } else {
      score_pairs(d, set, how, out);
    }
    return true;
  });
  // Reached when nothing was thrown; after an exception `seconds` keeps its 0.0.
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

evaluation_object new_evaluation(int top, int threads, std::optional<double> reject) {
  // The options are checked before the labelled set is opened or iterated, so a bad `top` neither
  // reads a file nor uses up a generator.
  check_top(top);
  check_reject(reject);
  evaluation_object out;
  out.scored = tool::labelled_scores(top);
  out.threads = thread_count(threads);
  out.reject = reject;
  return out;
}

evaluation_object evaluate(const decoder_object& d, const py::handle& labelled, int top, int threads,
                           bool y_down, const std::string& on_error, std::optional<double> reject) {
  if (on_error != "raise" && on_error != "count")
    throw std::invalid_argument("on_error must be \"raise\" or \"count\"");
  evaluation_object out = new_evaluation(top, threads, reject);
  labelled_set set = labelled_from_python(labelled);
  try {
    evaluate_set(d, set, 1, y_down, out);
  } catch (const input_error&) {
    // When no stroke could be scored, the first line's own message says more than the general one
    // about the set, so it takes precedence.
    if (on_error == "raise" && !out.errors.empty()) throw input_error(out.errors.front());
    throw;
  }
  // With "raise", errors surface after the whole set was decoded, and the one raised is the first
  // in input order, whichever thread met it.
  if (on_error == "raise" && !out.errors.empty()) throw input_error(out.errors.front());
  return out;
}

// A part of a JSON Lines file whose first line is line `first_line` of
// `source`; every error is counted, and a part with no stroke to score is
// an empty evaluation (the whole may still have some).
evaluation_object evaluate_text(const decoder_object& d, std::string text, int top, int threads,
                                bool y_down, int first_line, const std::string& source,
                                std::optional<double> reject) {
  // Line numbers in messages count on from here: with first_line 101, the third line of the part
  // is reported as 103.
  if (first_line < 1) throw std::invalid_argument("first_line must be 1 or more");
  evaluation_object out = new_evaluation(top, threads, reject);
  labelled_set set;
  set.source = source;
  set.text = std::make_shared<const std::string>(std::move(text));
  try {
    evaluate_set(d, set, first_line, y_down, out);
  } catch (const input_error&) {
    // The exception came before the scores were assigned, so the count is taken from the collected
    // messages. The empty scores keep the requested depth, and the part can still be merged with
    // others of that depth.
    out.scored.failed = out.errors.size();
  }
  return out;
}

std::string evaluation_report(const evaluation_object& e, double seconds, int threads) {
  return tool::labelled_report(e.scored, seconds, threads, e.reject);
}

// The tuple's order is the pickle format: counts, verdicts, errors, seconds, threads, reject.
// evaluation_from_state reads it by position. The verdicts become plain pairs, which pybind11 can
// convert without a bound type.
py::tuple evaluation_state(const evaluation_object& e) {
  std::vector<std::pair<double, bool>> verdicts;
  for (const tool::scored_stroke& v : e.scored.verdicts) verdicts.emplace_back(v.best_probability, v.correct);
  return py::make_tuple(e.scored.scores.counts().dump(), verdicts, e.errors, e.seconds, e.threads, e.reject);
}

evaluation_object evaluation_from_state(const py::tuple& t) {
  evaluation_object e;
  e.scored.scores = tool::evaluation::from_counts(nlohmann::ordered_json::parse(t[0].cast<std::string>()));
  for (const auto& [p, correct] : t[1].cast<std::vector<std::pair<double, bool>>>())
    e.scored.verdicts.push_back({p, correct});
  e.errors = t[2].cast<std::vector<std::string>>();
  // The failure count is not in the tuple; it follows from the number of messages.
  e.scored.failed = e.errors.size();
  e.seconds = t[3].cast<double>();
  e.threads = t[4].cast<int>();
  e.reject = t[5].cast<std::optional<double>>();
  return e;
}

void bind_evaluation(py::module_& m) {
  py::class_<evaluation_object>(m, "Evaluation", R"doc(
The scores of decoding a labelled set, as `vantrel-tool eval` reports them.
Evaluations of parts of a set merge into the evaluation of the whole, and
pickle, so that the parts can be scored in other processes.
)doc")
      .def_property_readonly("strokes", [](const evaluation_object& e) { return e.scored.scores.strokes(); },
                             "Strokes scored.")
      .def_property_readonly("top", [](const evaluation_object& e) { return e.scored.scores.depth(); },
                             "The depth K of the top-K accuracy.")
      .def_property_readonly("failed", [](const evaluation_object& e) { return e.errors.size(); },
                             "Lines not scored (with on_error=\"count\").")
      .def_readonly("errors", &evaluation_object::errors, "Their messages, in input order.")
      .def_readonly("seconds", &evaluation_object::seconds, "Wall-clock time of the scoring.")
      .def_readonly("threads", &evaluation_object::threads, "Threads it ran on.")
      .def(
          "hits_at",
          [](const evaluation_object& e, int rank) {
            // Ranks count from 1, and hits beyond the depth K were not recorded, so a rank outside
            // 1 to K is refused.
            if (rank < 1 || rank > e.scored.scores.depth())
              throw std::invalid_argument("rank must lie in 1 to " + std::to_string(e.scored.scores.depth()));
            return e.scored.scores.hits_at(rank);
          },
          py::arg("rank"), "Strokes whose word ranked within the first `rank`.")
      .def_property_readonly(
          "accuracy",
          [](const evaluation_object& e) {
            // An evaluation of a part may hold no strokes, and 0.0 then avoids dividing by zero.
            // The cast to double keeps the fraction: 3 hits in 4 strokes give 0.75 and not 0.
            return e.scored.scores.strokes() > 0 ? double(e.scored.scores.hits_at(1)) / e.scored.scores.strokes() : 0.0;
          },
          "Top-1 accuracy.")
      .def_property_readonly(
          "accuracy_at_rank",
          [](const evaluation_object& e) {
            std::vector<double> out;
            // Hits are cumulative over ranks, so the list does not fall: of 4 strokes with hits 2,
            // 3 and 3 at ranks 1 to 3, it is [0.5, 0.75, 0.75].
            for (int r = 1; r <= e.scored.scores.depth(); ++r)
              out.push_back(e.scored.scores.strokes() > 0 ? double(e.scored.scores.hits_at(r)) / e.scored.scores.strokes() : 0.0);
            return out;
          },
          "Accuracy at ranks 1 to K.")
      .def_property_readonly(
          "per_word",
          [](const evaluation_object& e) {
            // The record class is defined in Python and looked up when the property is read, so
            // loading the extension does not depend on that module.
            const py::object word_score = py::module_::import("vantrel._records").attr("WordScore");
            py::list out;
            for (const tool::word_score& w : e.scored.scores.per_word())
              out.append(word_score(w.word, w.strokes, w.top1, w.topk));
            return out;
          },
          "WordScore(word, strokes, top1, topk) per true word, by word.")
      .def_property_readonly(
          "confusions",
          [](const evaluation_object& e) {
            const py::object confusion = py::module_::import("vantrel._records").attr("Confusion");
            py::list out;
            for (const tool::confusion& c : e.scored.scores.confusions())
              out.append(confusion(c.truth, c.decoded, c.count));
            return out;
          },
          "Confusion(truth, decoded, count) for every mistake, most frequent first.")
      .def("confusion_csv", [](const evaluation_object& e) { return e.scored.scores.confusion_csv(); },
           "The confusion matrix as `vantrel-tool eval --csv` writes it.")
      .def(
          "report",
          [](const evaluation_object& e, std::optional<double> seconds, std::optional<int> threads) {
            // Seconds or threads left as None fall back to the measured values; passing them lets
            // a caller who merged parts report the time and threads of the whole run.
            return evaluation_report(e, seconds.value_or(e.seconds), threads.value_or(e.threads));
          },
          py::arg("seconds") = py::none(), py::arg("threads") = py::none(),
          "The report `vantrel-tool eval` prints (with --reject when evaluated with reject=).")
      .def("__str__", [](const evaluation_object& e) {
        return evaluation_report(e, e.seconds, e.threads);
      })
      .def("__repr__", [](const evaluation_object& e) {
        const tool::evaluation& s = e.scored.scores;
        // For 10 strokes this reads "<vantrel.Evaluation of 10 strokes: top-1 7, top-5 9, top-5
        // being the depth, and the failures last" in shape, with the depth filled in from the
        // scores.
        return format_string("<vantrel.Evaluation of %d strokes: top-1 %d, top-%d %d, %zu failed>", s.strokes(),
                             s.hits_at(1), s.depth(), s.hits_at(s.depth()), e.errors.size());
      })
      .def(
          "merge",
          [](evaluation_object& e, const evaluation_object& other) {
            // The scores merge first: if that call throws, the verdicts, errors and time of this
            // evaluation are still as they were.
            e.scored.scores.merge(other.scored.scores);
            e.scored.verdicts.insert(e.scored.verdicts.end(), other.scored.verdicts.begin(),
                                     other.scored.verdicts.end());
            e.errors.insert(e.errors.end(), other.errors.begin(), other.errors.end());
            e.scored.failed = e.errors.size();
            // Times add up, so parts scored side by side for 2 and 3 seconds show 5, not the time
            // that passed. `threads` and `reject` stay those of this evaluation.
            e.seconds += other.seconds;
          },
          py::arg("other"),
          "Adds the strokes another evaluation of the same depth scored (its errors after these).")
      .def(py::pickle(&evaluation_state, &evaluation_from_state));
}

// ---- fit --------------------------------------------------------------------

struct fit_object {
  // `model` holds a copy of fitted.model under the name "the fitted model", in the form the Python
  // Model class wraps.
  model_object model;
  tool::fitted_model fitted;
  std::vector<tool::tradeoff_row> tradeoff;  // held out, at the standard thresholds
};

// The strokes of a labelled set that fit can use, checked as
// vantrel-tool fit checks them; throws input_error with the first one it
// cannot use.
std::vector<tool::stroke_record> fit_strokes(labelled_set& set, const stringdist& dictionary,
                                             const tool::fit_request& request) {
  if (set.text) {
    std::string first_error;
    try {
      return tool::read_labelled_strokes(*set.text, set.source, dictionary, request,
                                         [&](const std::string& e) {
                                           // The reader may report several lines; the first
                                           // message is kept, since one exception can carry just
                                           // one.
                                           if (first_error.empty()) first_error = e;
                                         });
    } catch (const input_error&) {
      // As in evaluate, a message about a particular line is preferred to the reader's closing
      // one.
      if (!first_error.empty()) throw input_error(first_error);
      throw;
    }
  }
  std::vector<tool::stroke_record> out;
  for (labelled_item& item : set.items) {
    // Unlike evaluation, fitting has no way to count and skip: the first unusable pair ends it.
    if (!item.error.empty()) throw input_error(item.error);
    tool::check_labelled_stroke(item.record, item.where, dictionary, request.y_down);
    // The records are moved out, so the set cannot be used a second time.
    out.push_back(std::move(item.record));
  }
  // With fewer strokes than folds some fold would be empty. Four pairs and five folds give
  // "labelled: 4 strokes are too few for 5 folds". `folds` was checked to be at least 2, so the
  // cast to unsigned is exact.
  if (out.size() < static_cast<std::size_t>(request.folds))
    throw input_error(set.source + ": " + std::to_string(out.size()) + " strokes are too few for " +
                      std::to_string(request.folds) + " folds");
  return out;
}

fit_object fit(const dictionary_object& dict, const py::handle& labelled, int folds,
               double target_accuracy, bool y_down, int threads) {
  if (folds < 2 || folds > kMaxFolds)
    throw std::invalid_argument("folds must be a whole number from 2 to " + std::to_string(kMaxFolds));
  // The target shares its limits with the advance settings through kAdvanceRange, so changing that
  // range changes what is accepted here too.
  if (!kAdvanceRange.holds(target_accuracy))
    throw std::invalid_argument("target_accuracy must lie in " + kAdvanceRange.text());
  tool::fit_request request;
  request.folds = folds;
  request.threads = thread_count(threads);
  request.target_accuracy = target_accuracy;
  request.y_down = y_down;
  labelled_set set = labelled_from_python(labelled);
  // Python values have been converted by now, and the rest works on C++ data alone. An exception
  // thrown below takes the GIL back as this object is destroyed, before pybind11 translates it.
  py::gil_scoped_release unlocked;
  fit_object out;
  out.fitted = tool::fit_model(dict.words.get(), fit_strokes(set, dict.words.get(), request), request);
  out.model = {out.fitted.model, "the fitted model"};
  // The table is built from held-out outcomes, where the settings were fitted without the stroke
  // being scored. Using the training strokes would make the thresholds look better than they are
  // on new ones.
  std::vector<tool::scored_stroke> held_out;
  for (const tool::stroke_outcome& o : out.fitted.fit.held_out_outcomes)
    held_out.push_back({o.best_probability, o.correct});
  out.tradeoff = tool::tradeoff_table(held_out, tool::standard_thresholds());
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
      .def_property_readonly("training", [](const fit_object& f) { return f.fitted.fit.training; },
                             "The chosen settings on all strokes.")
      .def_property_readonly("held_out", [](const fit_object& f) { return f.fitted.fit.held_out; },
                             "k-fold: each fold scored with settings fitted on the others.")
      .def_property_readonly("standard", [](const fit_object& f) { return f.fitted.fit.standard; },
                             "The standard model on all strokes.")
      .def_property_readonly(
          "searched_resample", [](const fit_object& f) { return f.fitted.searched_resample; },
          "Whether resample was searched (pen points) or kept (angles).")
      .def("report", [](const fit_object& f) { return f.fitted.report; },
           "The report `vantrel-tool fit` prints (without the line naming the model file).")
      .def_property_readonly(
          "tradeoff",
          [](const fit_object& f) {
            // Rows become plain tuples because no Python class is bound for tradeoff_row.
            std::vector<py::tuple> out;
            for (const tool::tradeoff_row& r : f.tradeoff)
              out.push_back(py::make_tuple(r.threshold, r.accepted, r.correct));
            return out;
          },
          "(threshold, accepted, correct among accepted) on the held-out strokes.")
      .def("__repr__", [](const fit_object& f) {
        // Goes through py::cast so that the __repr__ bound for Model and FitScore is used.
        // `template` is needed because the type of the expression depends on the lambda's
        // parameter.
        const auto r = [](const auto& value) { return py::repr(py::cast(value)).template cast<std::string>(); };
        return "<vantrel.FitResult " + r(f.model) + ", held out " + r(f.fitted.fit.held_out) + ", standard " +
               r(f.fitted.fit.standard) + ">";
      });
}

}  // namespace

void bind_scoring(py::module_& m) {
  // The classes are registered before the functions that return them, so that pybind11 writes
  // their Python names into the functions' signatures.
  bind_evaluation(m);
  bind_fit(m);
  m.def("evaluate", &evaluate, py::arg("decoder"), py::arg("labelled"), py::arg("top") = 5,
        py::arg("threads") = 0, py::arg("y_down") = false, py::arg("on_error") = "raise",
        py::arg("reject") = py::none(), R"doc(
Decodes a labelled set and scores it as `vantrel-tool eval` does. `labelled`
is a JSON Lines path (lines with "word" and "points" or "angles") or an
iterable of (stroke, word) pairs. A line that cannot be scored raises
ValueError, or with on_error="count" is counted in .failed. With `reject`
(a best-word probability), the report adds the strokes rejected below it
and the trade-off table, as --reject does.
)doc");
  // Takes the text itself and not a path, and has no on_error: failures are counted. It defaults
  // to one thread, where evaluate() defaults to every core.
  m.def("_evaluate_text", &evaluate_text, py::arg("decoder"), py::arg("text"), py::arg("top") = 5,
        py::arg("threads") = 1, py::arg("y_down") = false, py::arg("first_line") = 1,
        py::arg("source") = "<text>", py::arg("reject") = py::none(),
        "evaluate() over JSON Lines text numbered from `first_line`, counting every error; "
        "for vantrel.dask.");
  m.def(
      "_check_evaluation",
      [](int top, std::optional<double> reject) {
        // The same two checks that new_evaluation makes, so both entry points refuse the same
        // values with the same messages.
        check_top(top);
        check_reject(reject);
      },
      py::arg("top"), py::arg("reject") = py::none(),
      "Raises ValueError for a `top` or `reject` evaluate() refuses; for vantrel.dask, before any task runs.");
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
