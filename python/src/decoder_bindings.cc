// vantrel.Decoder, vantrel.Result and vantrel.render_svg.
#include <pybind11/stl.h>

#include <exception>
#include <stdexcept>

#include "bindings.h"
#include "python_objects.h"
#include "vantrel/input_error.h"
#include "vantrel/live.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/toolkit/live_stroke.h"
#include "vantrel/toolkit/batch.h"
#include "vantrel/toolkit/ordered_parallel.h"
#include "vantrel/toolkit/resample.h"
#include "vantrel/toolkit/result_format.h"
#include "vantrel/toolkit/svg_render.h"

namespace vantrel::python {

namespace {

// Turns Python dictionaries, models and strokes into decodes, and wraps the outcomes as Python
// objects. A decoder is built once by build_decoder; decode, decode_many and render then share
// decode_one, which shapes a stroke into angles and decodes them, while live and batch_lines hand
// the work to the toolkit. Arguments are checked and converted first, while Python may be used,
// and the C++ work follows. Where a call can be interrupted, interruptible supplies the
// cancellation that is put into the options. A result carries its step count along, because its
// position weights are a flat array that needs it for a shape.
template <typename T>
const T& argument_of_class(const py::object& value, const char* name, const char* class_name) {
  if (!py::isinstance<T>(value))
    throw py::type_error(std::string(name) + " must be a vantrel." + class_name + ", not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
  return value.cast<const T&>();
}

// `warn`: say so when the model was fitted on another dictionary (not again
// when a pickled decoder is rebuilt).
std::shared_ptr<decoder_object> build_decoder(const py::object& dictionary, py::object model, bool warn) {
  // dict and settings are references into the Python objects; the dictionary and model handles
  // keep them valid, also while the GIL is released below.
  const auto& dict = argument_of_class<dictionary_object>(dictionary, "dictionary", "Dictionary");
  // None is replaced before the class check, so the decoder stores a real Model, which the model
  // property returns and pickling saves.
  if (model.is_none()) model = py::module_::import("vantrel._vantrel").attr("Model")();
  const auto& settings = argument_of_class<model_object>(model, "model", "Model");
  // A model made in Python names no dictionary: nothing to warn about.
  const std::string warning =
      !warn || settings.file.dictionary_checksum.empty()
          ? std::string()
          : tool::model_dictionary_warning(dict.words.get(), dict.name, settings.name, settings.file);
  if (!warning.empty()) {
    // Cuts after the first space: "warning: a b" becomes "a b". Without a space, find gives npos,
    // adding 1 wraps to 0, and the text stays whole.
    const std::string text = warning.substr(warning.find(' ') + 1);  // without "warning: "
    // Nonzero means that Python's warning filters turned the warning into an exception. That
    // exception is already set, so it is passed on as it is and no decoder is built.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
  }
  // The lambda limits the release to the construction. The GIL must be back before the handles are
  // copied into decoder_object, since copying a py::object changes its reference count.
  decoder dec = [&] {
    py::gil_scoped_release unlocked;
    return decoder(dict.words.get(), settings.file.settings);
  }();
  return std::make_shared<decoder_object>(
      decoder_object{std::move(dec), settings.file.resample, dictionary, model});
}

// The constructor seen from Python, which warns about a mismatched dictionary; unpickling calls
// build_decoder directly with warn false.
std::shared_ptr<decoder_object> make_decoder(const py::object& dictionary, const py::object& model) {
  return build_decoder(dictionary, model, true);
}

// Raises when top is outside kTopRange, so callers run it before the costly work.
void check_top(int top) { tool::checked_option(tool::kTopRange, "top", top); }

// Leaves cancel unset. The cancellation exists only inside interruptible, so decode and
// decode_many fill it in there.
decode_options options_for(int top, bool position_weights, int threads) {
  check_top(top);
  return {top, position_weights, threads};
}

// The resample count comes from the model the decoder was built with, while the direction of the y
// axis is chosen per call.
tool::shape_options shape_for(const decoder_object& d, bool y_down) { return {d.resample, y_down}; }

// Runs without the GIL in render and on the threads of decode_many, so it must not touch a Python
// object, including the dictionary and model handles in d.
result_object decode_one(const decoder_object& d, const tool::stroke& s, const tool::shape_options& shape,
                         const decode_options& options) {
  result_object out;
  const std::vector<double> angles = tool::decoding_angles(s, shape);
  // Counts the angles decoded, not the points passed in: pen points are resampled first, so the
  // two can differ. position_weights uses it as the number of rows.
  out.steps = angles.size();
  out.result = d.dec.decode(angles, options);
  return out;
}

// The outcome of one stroke of many: its result, or the error it raised.
struct many_outcome {
  result_object result;
  std::exception_ptr error;
};

// An error in one stroke does not stop the others. It is stored at the stroke's index, and the
// results are gathered in index order afterwards, so if strokes 3 and 7 are both bad, the error
// names strokes[3] whichever thread finished first.
std::vector<result_object> decode_many(const decoder_object& d, const py::iterable& strokes, int top,
                                       bool position_weights, bool y_down, int threads) {
  const std::vector<tool::stroke> shapes = strokes_from_iterable(strokes);
  // The strokes share the threads; each one is decoded on its own.
  decode_options options = options_for(top, position_weights, 1);
  // Built once and shared by reference among the tasks, which only read it, as they do options.
  const tool::shape_options shape = shape_for(d, y_down);
  const int thread_total = thread_count(threads);
  // One slot per stroke, made before the run, so delivering a result assigns to an existing
  // element and never moves the others.
  std::vector<many_outcome> outcomes(shapes.size());
  interruptible([&](const cancellation* stop) {
    // Must be set before run_in_order starts, since the tasks read options from then on.
    options.cancel = stop;
    tool::ordered_run<many_outcome> run;
    run.count = shapes.size();
    run.threads = thread_total;
    run.task = [&](std::size_t i) {
      throw_if_cancelled(stop);  // ends the run, as running out of memory does
      many_outcome out;
      try {
        out.result = decode_one(d, shapes[i], shape, options);
      } catch (const decode_cancelled&) {
        // A cancellation is not a fault of this stroke. Storing it would let the run go on and
        // blame the stroke later, so it leaves the task and ends the run.
        throw;
      } catch (...) {
        // An exception_ptr keeps the type of the exception, which the gathering loop needs to
        // decide whether to add the stroke's index.
        out.error = std::current_exception();
      }
      return out;
    };
    run.deliver = [&](std::size_t i, many_outcome&& out) { outcomes[i] = std::move(out); };
    tool::run_in_order(run);
    // The outcomes travel through the captured vector; the return value only gives interruptible
    // something to hand back.
    return true;
  });
  std::vector<result_object> results;
  results.reserve(outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].error) {
      try {
        // Rethrown to get at its type. The two kinds caught below come out as an input_error with
        // the index in front, such as "strokes[2]: ..."; other exceptions leave unchanged.
        std::rethrow_exception(outcomes[i].error);
      } catch (const std::invalid_argument& e) {
        throw input_error("strokes[" + std::to_string(i) + "]: " + e.what());
      } catch (const input_error& e) {
        throw input_error("strokes[" + std::to_string(i) + "]: " + e.what());
      }
    }
    results.push_back(std::move(outcomes[i].result));
  }
  return results;
}

// A bad first_line or top raises at once and concerns the whole call, unlike a bad line of the
// text, which becomes an "error" object in the output.
std::vector<std::string> batch_lines(const decoder_object& d, const std::string& text, int top,
                                     bool y_down, int threads, int first_line,
                                     const std::string& source) {
  if (first_line < 1) throw std::invalid_argument("first_line must be 1 or more");
  check_top(top);
  tool::batch_settings settings;
  settings.shape = shape_for(d, y_down);
  settings.top = top;
  settings.threads = thread_count(threads);
  settings.first_line = first_line;
  return interruptible([&](const cancellation* stop) {
    // settings is captured by reference, so the cancellation can be added here, just before the
    // run that reads it.
    settings.cancel = stop;
    std::vector<std::string> out;
    // The callback only appends C++ strings; the list for Python is made after this function has
    // returned.
    tool::run_batch(d.dec, text, source, settings,
                    [&](const tool::batch_line& line) { out.push_back(line.json); });
    return out;
  });
}

// The stroke is read from Python before the GIL is released; everything after that works on C++
// values alone.
std::string render(const decoder_object& d, const py::handle& stroke, bool y_down) {
  const tool::stroke s = stroke_from_array(stroke);
  const tool::shape_options shape = shape_for(d, y_down);
  py::gil_scoped_release unlocked;
  // The options are top 3, position weights on and threads 0. The weights have to be asked for
  // because the drawing shows them.
  const result_object r = decode_one(d, s, shape, {3, true, 0});
  // s itself is left as given, and shape tells decode_one and decoding_path about the axis. The
  // raw points bypass shape, so they are flipped here to lie in the same axes as the path.
  const std::vector<tool::point> raw = y_down ? tool::flip_y(s.points) : s.points;
  return tool::render_svg({raw, tool::decoding_path(s, shape), r.result});
}

// No weights are stored unless they were asked for, and Python then sees None rather than an empty
// array.
py::object position_weights(const result_object& r) {
  const decode_result& res = r.result;
  if (res.position_weights.empty()) return py::none();
  // One row per step and one column per character of the marked word: 40 steps and "^RU$" give
  // shape (40, 4). The weights lie row by row, which is also the array's default layout, so one
  // plain copy of 160 values fills it.
  py::array_t<double> out({r.steps, res.word.size()});
  std::copy(res.position_weights.begin(), res.position_weights.end(), out.mutable_data());
  return py::object(std::move(out));
}

// Pickled by value, every field as it is.
py::tuple result_state(const result_object& r) {
  const decode_result& d = r.result;
  std::vector<py::tuple> top;
  // entry is kept although the top property leaves it out, because same_result compares it and a
  // result should equal its unpickled copy.
  for (const word_probability& w : d.top) top.push_back(py::make_tuple(w.word, w.probability, w.entry));
  return py::make_tuple(d.word, d.probability, d.labels, top, d.position_weights, d.fits, r.steps);
}

// Restores the stored fields without decoding again, so no decoder is needed. A field of the wrong
// type makes its cast throw.
result_object result_from_state(const py::tuple& t) {
  result_object r;
  r.result.word = t[0].cast<std::string>();
  r.result.probability = t[1].cast<double>();
  r.result.labels = t[2].cast<std::string>();
  for (const auto& w : t[3].cast<std::vector<py::tuple>>())
    r.result.top.push_back({w[0].cast<std::string>(), w[1].cast<double>(), w[2].cast<int>()});
  r.result.position_weights = t[4].cast<std::vector<double>>();
  r.result.fits = t[5].cast<bool>();
  r.steps = t[6].cast<std::size_t>();
  return r;
}

// Probabilities and weights are compared exactly, with no tolerance: results that differ in the
// last bit of one weight are unequal.
bool same_result(const result_object& a, const result_object& b) {
  const decode_result& x = a.result;
  const decode_result& y = b.result;
  const auto same_top = [](const word_probability& p, const word_probability& q) {
    return p.word == q.word && p.probability == q.probability && p.entry == q.entry;
  };
  // The form of std::equal with both end iterators also compares the lengths, so a result with
  // three top words differs from one with five even if the first three agree.
  return a.steps == b.steps && x.word == y.word && x.probability == y.probability && x.labels == y.labels &&
         x.fits == y.fits && x.position_weights == y.position_weights &&
         std::equal(x.top.begin(), x.top.end(), y.top.begin(), y.top.end(), same_top);
}

void bind_result(py::module_& m) {
  py::class_<result_object>(m, "Result", "The decoding of one stroke.")
      .def_property_readonly("word", [](const result_object& r) { return r.result.word; },
                             "The best word, marked: \"^RU$\".")
      .def_property_readonly("probability", [](const result_object& r) { return r.result.probability; },
                             "Its posterior probability.")
      .def_property_readonly("labels", [](const result_object& r) { return r.result.labels; },
                             "One symbol per angle decoded: the position of the word it belongs to.")
      .def_property_readonly(
          "top",
          [](const result_object& r) {
            // A fresh list is built on each access, so changing it in Python leaves the result as
            // it was.
            std::vector<std::pair<std::string, double>> out;
            for (const word_probability& w : r.result.top) out.emplace_back(w.word, w.probability);
            return out;
          },
          "The `top` most probable words as (word, probability), best first; empty for top=0.")
      .def_property_readonly("position_weights", &position_weights,
                             "With position_weights=True, an array of shape (T, len(word)): the "
                             "best word's weight at each step and position; otherwise None.")
      .def_property_readonly("fits", [](const result_object& r) { return r.result.fits; },
                             "False when the stroke is too short for every word; every weight is "
                             "then 0.")
      .def("to_json", [](const result_object& r) { return tool::result_json(r.result).dump(); },
           "The JSON object `vantrel-tool batch` writes for it, without \"line\" and \"id\".")
      .def(
          "to_dict",
          [](const result_object& r) {
            // Parses the same text that to_json returns, so the two cannot drift apart.
            return py::module_::import("json").attr("loads")(tool::result_json(r.result).dump());
          },
          "The same as a dict.")
      .def("__repr__",
           [](const result_object& r) {
             return "<vantrel.Result " + r.result.word + " p=" +
                    py::repr(py::float_(r.result.probability)).cast<std::string>() + ">";
           })
      // Equal when every field is: the same stroke decoded the same way.
      .def("__eq__", [](const result_object& a, const result_object& b) { return same_result(a, b); })
      .def("__ne__", [](const result_object& a, const result_object& b) { return !same_result(a, b); })
      .def(py::pickle(&result_state, &result_from_state));
}

// The stroke and top are both checked under the GIL, where they may raise. The guesses are then
// computed without it and turned into Python objects after the return. No cancellation is passed,
// unlike in decode.
std::vector<live_guess> live(const decoder_object& d, const py::handle& stroke, int top, bool y_down) {
  const tool::stroke s = stroke_from_array(stroke);
  check_top(top);
  py::gil_scoped_release unlocked;
  return tool::live_guesses_for_points(d.dec, s, shape_for(d, y_down), top);
}

void bind_live_guess(py::module_& m) {
  py::class_<live_guess>(m, "LiveGuess", "A word the stroke drawn so far may be on its way to.")
      .def_readonly("word", &live_guess::word, "The marked word: \"^RU$\".")
      .def_readonly("probability", &live_guess::probability,
                    "Its probability given the stroke so far, the word possibly unfinished; the "
                    "probabilities of all words sum to 1.")
      .def_readonly("letter", &live_guess::letter,
                    "The position in the marked word the stroke most probably is at (0 is ^).")
      .def("to_dict",
           [](const live_guess& g) {
             return py::module_::import("json").attr("loads")(tool::live_guess_json(g).dump());
           })
      .def("__repr__",
           [](const live_guess& g) {
             return "LiveGuess(" + py::repr(py::str(g.word)).cast<std::string>() + ", " +
                    py::repr(py::float_(g.probability)).cast<std::string>() + ", letter=" +
                    std::to_string(g.letter) + ")";
           })
      .def(py::pickle([](const live_guess& g) { return py::make_tuple(g.word, g.probability, g.letter); },
                      [](const py::tuple& t) {
                        // The order word, probability, letter must match both the tuple written
                        // above and the order of live_guess's fields, which are filled by
                        // position.
                        return live_guess{t[0].cast<std::string>(), t[1].cast<double>(), t[2].cast<int>()};
                      }));
}

}  // namespace

// Result and LiveGuess are registered before Decoder, whose methods return them, so that the
// signatures pybind11 generates can show their Python names.
void bind_decoder(py::module_& m) {
  bind_result(m);
  bind_live_guess(m);
  py::class_<decoder_object, std::shared_ptr<decoder_object>>(m, "Decoder", R"doc(
Decodes strokes against a dictionary under a model (the standard model when
None). Built once, it decodes any number of strokes, from several threads at
once if need be; decoding releases the GIL.
)doc")
      .def(py::init(&make_decoder), py::arg("dictionary"), py::arg("model") = py::none())
      // By value: the dictionary and the model, from which the decoder is built again.
      .def(py::pickle([](const decoder_object& d) { return py::make_tuple(d.dictionary, d.model); },
                      [](const py::tuple& t) { return build_decoder(t[0], t[1], false); }))
      .def_readonly("dictionary", &decoder_object::dictionary)
      .def_readonly("model", &decoder_object::model)
      .def_property_readonly("num_words", [](const decoder_object& d) { return d.dec.num_words(); },
                             "The number of distinct words.")
      .def("__repr__",
           [](const decoder_object& d) {
             return "<vantrel.Decoder of " + py::repr(d.dictionary).cast<std::string>() + " under " +
                    py::repr(d.model).cast<std::string>() + ">";
           })
      .def(
          "decode",
          [](const decoder_object& d, const py::handle& stroke, int top, bool position_weights,
             bool y_down) {
            // The stroke is converted before interruptible is entered, so a bad array raises first
            // and the body works on C++ values only.
            const tool::stroke s = stroke_from_array(stroke);
            // A single decode passes 0 for threads, where decode_many passes 1 because its strokes
            // already share the threads among themselves.
            decode_options options = options_for(top, position_weights, 0);
            return interruptible([&](const cancellation* stop) {
              options.cancel = stop;
              return decode_one(d, s, shape_for(d, y_down), options);
            });
          },
          py::arg("stroke"), py::arg("top") = 0, py::arg("position_weights") = false,
          py::arg("y_down") = false, R"doc(
Decodes one stroke: angles in radians, shape (T,), or pen points, shape (N, 2),
resampled to the model's `resample` points (y up unless y_down). `top` ranks
that many words; position_weights keeps the best word's weights per step.
Raises ValueError for a stroke that cannot be decoded.
)doc")
      .def("decode_many", &decode_many, py::arg("strokes"), py::arg("top") = 0,
           py::arg("position_weights") = false, py::arg("y_down") = false, py::arg("threads") = 0,
           R"doc(
Decodes a list of strokes on `threads` threads (0: every core the process may
use), with the GIL released, and returns the results in order. The results
are those of decode(). Raises ValueError naming the first bad stroke.
)doc")
      .def("live", &live, py::arg("stroke"), py::arg("top") = 3, py::arg("y_down") = false, R"doc(
The most probable words for a stroke still being drawn (angles or pen points
so far, resampled as decode() resamples), best first: `top` of them, every
word for top=0. Cheaper than decode(); for guesses while the pen moves.
)doc")
      .def("batch_lines", &batch_lines, py::arg("text"), py::arg("top") = 0, py::arg("y_down") = false,
           py::arg("threads") = 0, py::arg("first_line") = 1, py::arg("source") = "<text>", R"doc(
Decodes JSON Lines text as `vantrel-tool batch` does and returns its output
lines, in order: one JSON object per non-blank input line, numbered from
`first_line`, with "error" instead of a result for a bad line.
)doc");
  m.def("render_svg", &render, py::arg("decoder"), py::arg("stroke"), py::arg("y_down") = false, R"doc(
Decodes the stroke and draws it as `vantrel-tool render` does: the path
coloured by label beside the best word's weights over time. Returns SVG text.
)doc");
}

}  // namespace vantrel::python
