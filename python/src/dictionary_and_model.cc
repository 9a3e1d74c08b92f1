// vantrel.Dictionary and vantrel.Model.
#include <pybind11/stl.h>


#include "bindings.h"
#include "python_objects.h"
#include "vantrel/input_error.h"
#include "vantrel/input_files.h"
#include "vantrel/model_settings.h"
#include "vantrel/state_model.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/toolkit/checked_dictionary.h"

namespace vantrel::python {

namespace {

// Builds the Python classes Dictionary, Model and FitFigures over the C++ word list and model-file
// structures. Python values pass through a factory function that checks them before the object
// exists; after that the bindings read the object, or work on a copy of its data as saving does.
// Pickling uses pairs of functions, one that makes a tuple and one that reads it back by position,
// so the two must change together. The file's or object's name travels along for messages and
// repr.
const char* const kUnnamedDictionary = "the dictionary";

// Checked as the dictionary reader checks a file's entries, then normalised.
// (Weights of 0 or less are refused, as for a file.)
std::shared_ptr<dictionary_object> dictionary_from_pairs(const py::handle& words_and_weights) {
  // Iterating a Python dict yields its keys alone, so a dict is replaced by its items(). Other
  // input is iterated as it stands, and a generator is therefore used up here.
  const py::object pairs = py::isinstance<py::dict>(words_and_weights)
                               ? py::reinterpret_borrow<py::dict>(words_and_weights).attr("items")()
                               : py::reinterpret_borrow<py::object>(words_and_weights);
  // The two vectors run in parallel: weights[i] belongs to words[i], which make_word_list relies
  // on below.
  std::vector<std::string> words;
  std::vector<double> weights;
  for (const py::handle pair : pairs) {
    // The number counts from 1. A bad pair throws at once, so words.size() is the count of pairs
    // before this one: with two accepted, the next is "the dictionary: entry 3".
    const std::string entry =
        std::string(kUnnamedDictionary) + ": entry " + std::to_string(words.size() + 1);
    std::pair<std::string, double> item;
    try {
      // The cast takes a two-item sequence and converts an integer weight, so ("RU", 2) becomes
      // "RU" and 2.0. Its own error would not say which entry failed, so it is replaced by one
      // that does.
      item = py::cast<std::pair<std::string, double>>(pair);
    } catch (const py::cast_error&) {
      throw py::type_error(entry + ": expected a (word, weight) pair");
    }
    check_word_text(item.first, entry);
    check_weight(item.first, item.second, entry);
    words.push_back(item.first);
    weights.push_back(item.second);
  }
  // A check on the total needs the whole list, so it runs after the loop. Weights that are finite
  // one by one can still add up badly: 1e308 + 1e308 overflows a double to infinity.
  check_weight_sum(weights, kUnnamedDictionary);
  auto out = std::make_shared<dictionary_object>(
      dictionary_object{make_word_list(words, weights), kUnnamedDictionary});
  // These two checks read the built word list, so they come after make_word_list, and before
  // normalize so that they see the weights as the caller gave them.
  check_direction_words(out->words.get(), kUnnamedDictionary);
  tool::check_word_weights(out->words.get(), kUnnamedDictionary);
  // Works in place on the list inside `out`. Weights 2, 1 and 1 add up to 4 and become 0.5, 0.25
  // and 0.25.
  normalize(out->words.get());
  return out;
}

std::shared_ptr<dictionary_object> dictionary_from_file(const py::object& path) {
  // One converted name serves both to open the file and as the object's name, which `source` and
  // the repr show.
  const std::string name = file_path(path);
  return std::make_shared<dictionary_object>(dictionary_object{tool::read_checked_dictionary(name), name});
}

// Leaves the dictionary fields and the figures of the model file unset, so `dictionary_checksum`
// and `figures` are None and save() asks for a dictionary.
model_object make_model(double sigma, double advance_root, double advance, int resample) {
  model_object m;
  m.file.settings = {sigma, advance_root, advance};
  // The check reports by text: an empty string means the settings are accepted. pybind11 turns
  // std::invalid_argument into ValueError.
  const std::string error = settings_error(m.file.settings);
  if (!error.empty()) throw std::invalid_argument(error);
  m.file.resample = tool::checked_option(tool::kResampleRange, "resample", resample);
  m.name = "the model";
  return m;
}

// Both arms are wrapped in py::object because py::float_ and py::none have no common type for the
// conditional operator.
py::object optional_number(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// Pickled by value: the model file's text, so that a learned model's
// states travel too. A model made in Python names no dictionary, which the
// file must; it is written with a stand-in and read back without one.
py::tuple model_state(const model_object& o) {
  // A copy, so that filling in the dictionary fields for the pickle leaves the model itself
  // unchanged.
  tool::model_file file = o.file;
  const bool names_dictionary = !file.dictionary_checksum.empty();
  if (!names_dictionary) {
    file.dictionary_words = 1;
    file.dictionary_checksum = "none";
  }
  return py::make_tuple(tool::model_json(file).dump(), o.name, names_dictionary);
}

model_object model_from_state(const py::tuple& t) {
  // Items are read in the order model_state wrote them: the JSON text, the name, the flag. The
  // second argument of parse_model is the label that stands where a file's name would.
  model_object o{tool::parse_model(t[0].cast<std::string>(), "the pickled model"), t[1].cast<std::string>()};
  if (!t[2].cast<bool>()) {
    o.file.dictionary_words = 0;
    o.file.dictionary_checksum.clear();
  }
  return o;
}

// The normalised weights as they are, not normalised again.
py::tuple dictionary_state(const dictionary_object& d) {
  // `strings` and `probs` are parallel arrays of `count` entries. Both are copied into vectors, so
  // the tuple does not depend on the dictionary staying alive.
  const stringdist& dist = d.words.get();
  return py::make_tuple(std::vector<std::string>(dist.strings, dist.strings + dist.count),
                        std::vector<double>(dist.probs, dist.probs + dist.count), d.name);
}

// Takes the tuple in dictionary_state's order: words, weights, name. The weights go in unchanged
// because dividing by their sum again could alter the last digits: ten weights of 0.1 add up to
// 0.9999999999999999 in doubles, not 1.
std::shared_ptr<dictionary_object> dictionary_from_state(const py::tuple& t) {
  return std::make_shared<dictionary_object>(dictionary_object{
      make_word_list(t[0].cast<std::vector<std::string>>(), t[1].cast<std::vector<double>>()),
      t[2].cast<std::string>()});
}

// No constructor is bound, so Python code receives these objects from a model and cannot build one
// itself. The type has to be registered for the `figures` property of Model to convert its value.
void bind_fit_figures(py::module_& m) {
  py::class_<tool::fit_figures>(m, "FitFigures",
                                "The figures a fitted model's settings were chosen by.")
      .def_readonly("strokes", &tool::fit_figures::strokes, "labelled strokes fitted on")
      .def_readonly("folds", &tool::fit_figures::folds, "cross-validation folds")
      .def_readonly("accuracy", &tool::fit_figures::accuracy,
                    "top-1 accuracy of the chosen settings on all strokes")
      .def_readonly("mean_log_posterior", &tool::fit_figures::mean_log_posterior,
                    "mean log posterior of the true word, the tie-breaker")
      .def_readonly("held_out_accuracy", &tool::fit_figures::held_out_accuracy,
                    "k-fold accuracy, each fold scored with settings fitted without it")
      .def_readonly("default_accuracy", &tool::fit_figures::default_accuracy,
                    "accuracy of the standard model on the same strokes")
      .def_readonly("target_accuracy", &tool::fit_figures::target_accuracy,
                    "accuracy the suggested reject threshold aims at")
      .def_property_readonly(
          "suggested_reject", [](const tool::fit_figures& f) { return optional_number(f.suggested_reject); },
          "the reject threshold reaching the target accuracy, or None")
      .def("__eq__", [](const tool::fit_figures& a, const tool::fit_figures& b) { return a == b; })
      .def("__repr__", [](const tool::fit_figures& f) {
        // Python's repr gives the shortest text that reads back as the same double. std::to_string
        // would print six decimals, 0.95 as 0.950000.
        return "FitFigures(strokes=" + std::to_string(f.strokes) + ", accuracy=" +
               py::repr(py::float_(f.accuracy)).cast<std::string>() + ", held_out_accuracy=" +
               py::repr(py::float_(f.held_out_accuracy)).cast<std::string>() + ")";
      });
}

}  // namespace

// The shared_ptr holder named here matches what the factory functions return, so pybind11 takes
// over their pointer without copying the word list.
void bind_dictionary(py::module_& m) {
  py::class_<dictionary_object, std::shared_ptr<dictionary_object>>(m, "Dictionary", R"doc(
A weighted list of direction-words (over R 9 U 7 L 1 D 3 and the wildcard *),
normalised so that the weights sum to 1.

    >>> d = Dictionary({"RU": 2, "U": 1, "RD": 1})
    >>> len(d), list(d)[0]
    (3, ('RU', 0.5))
)doc")
      .def(py::init(&dictionary_from_pairs), py::arg("words_and_weights"), R"doc(
From an iterable of (word, weight) pairs or a dict {word: weight}. Words are
given without the markers ^ and $. Raises ValueError for a word outside the
direction alphabet or a weight that is not finite.
)doc")
      .def_static("from_file", &dictionary_from_file, py::arg("path"), R"doc(
Reads a dictionary file (a count, then word weight pairs). Raises OSError when
the file cannot be read and ValueError for bad content, with the messages of
the command lines.
)doc")
      .def("__len__", [](const dictionary_object& d) { return d.words.size(); })
      .def(
          "__iter__",
          [](const dictionary_object& d) {
            // The pairs are copied into a new list and the iterator returned belongs to that list,
            // so it stays valid after the Dictionary is gone. The cost is a full copy per
            // iteration, even if the caller stops at the first pair.
            py::list pairs;
            const stringdist& dist = d.words.get();
            for (int i = 0; i < dist.count; ++i)
              pairs.append(py::make_tuple(dist.strings[i], dist.probs[i]));
            return py::iter(pairs);
          },
          "The (word, weight) pairs in file order.")
      .def_property_readonly(
          "checksum", [](const dictionary_object& d) { return tool::dictionary_checksum(d.words.get()); },
          "The checksum model files record, over the distinct words (weights left out).")
      .def_property_readonly(
          "distinct_words", [](const dictionary_object& d) { return tool::distinct_words(d.words.get()); },
          "The number of distinct words.")
      .def_property_readonly(
          "source", [](const dictionary_object& d) { return d.name; },
          "The file it was read from, or \"the dictionary\".")
      .def("__repr__",
           [](const dictionary_object& d) {
             return "<vantrel.Dictionary of " + std::to_string(d.words.size()) + " words from " + d.name + ">";
           })
      .def(py::pickle(&dictionary_state, &dictionary_from_state));
}

namespace {

// ", learned states: 2 per direction, word starts apart" for a trained model;
// empty for settings alone, whose repr builds the same model again.
std::string learned_states_text(const tool::model_file& file) {
  const std::shared_ptr<const state_model>& states = file.settings.states;
  if (!states) return {};
  // With 2 substates and no separate word starts the text ends after "2 per direction"; the last
  // part appears when word_starts has entries.
  return ", learned states: " + std::to_string(states->substates) + " per direction" +
         (states->word_starts.empty() ? "" : ", word starts apart");
}

}  // namespace

void bind_model(py::module_& m) {
  // Registers FitFigures along with Model, whose `figures` property returns it.
  bind_fit_figures(m);
  py::class_<model_object>(m, "Model", R"doc(
The model's settings: the standard deviation of the angle density (sigma), the
share the root passes on per step (advance_root), the share other inner nodes
pass on (advance), and the points a pen stroke is resampled to (resample).
The defaults are the standard model. Immutable.
)doc")
      .def(py::init(&make_model), py::arg("sigma") = 1.0, py::arg("advance_root") = 0.5,
           py::arg("advance") = 0.1, py::arg("resample") = 48,
           "Raises ValueError for a setting out of its range.")
      .def_static(
          "load",
          [](const py::object& path) {
            const std::string name = file_path(path);
            return model_object{tool::read_model(name), name};
          },
          py::arg("path"),
          "Reads a model file as `vantrel-tool fit -o` writes it. OSError when it cannot be "
          "read, ValueError for bad content.")
      .def(
          "save",
          [](const model_object& self, const py::object& path, const dictionary_object* dictionary) {
            // The dictionary's count and checksum are written into a copy. A model made in Python
            // therefore still reports None as its checksum after it was saved with a dictionary.
            tool::model_file file = self.file;
            // A dictionary passed here replaces the one the model already names; None keeps the
            // recorded one.
            if (dictionary != nullptr) {
              file.dictionary_words = tool::distinct_words(dictionary->words.get());
              file.dictionary_checksum = tool::dictionary_checksum(dictionary->words.get());
            }
            // Tested after the argument was applied and before the path is converted or the file
            // written, so a refused save leaves the disk untouched.
            if (file.dictionary_checksum.empty())
              throw std::invalid_argument(
                  "a model file names its dictionary: save(path, dictionary)");
            const std::string name = file_path(path);
            tool::write_model(name, file);
          },
          py::arg("path"), py::arg("dictionary") = nullptr,
          "Writes the model file that --model reads. `dictionary` is required for a model that "
          "was neither fitted nor loaded. OSError when the file cannot be written.")
      .def_property_readonly("sigma", [](const model_object& o) { return o.file.settings.sigma; })
      .def_property_readonly("advance_root",
                             [](const model_object& o) { return o.file.settings.advance_root; })
      .def_property_readonly("advance", [](const model_object& o) { return o.file.settings.advance; })
      .def_property_readonly("resample", [](const model_object& o) { return o.file.resample; })
      .def_property_readonly(
          "dictionary_checksum",
          [](const model_object& o) {
            // An empty string is how the C++ side marks a model without a dictionary; Python sees
            // None instead.
            return o.file.dictionary_checksum.empty() ? py::object(py::none())
                                                      : py::object(py::str(o.file.dictionary_checksum));
          },
          "The checksum of the dictionary it was fitted on, or None.")
      .def_property_readonly(
          "figures",
          [](const model_object& o) {
            // py::cast copies the figures, so the returned object does not point into the model
            // and may outlive it.
            return o.file.figures ? py::cast(*o.file.figures) : py::object(py::none());
          },
          "The FitFigures of a fitted model, or None.")
      .def("to_json", [](const model_object& o) { return tool::model_json(o.file).dump(2) + "\n"; },
           "The model file's text.")
      .def("__eq__",
           [](const model_object& a, const model_object& b) {
             // Two models are equal when their JSON is. The name is not part of it, so one file
             // loaded from two paths gives equal models.
             return tool::model_json(a.file) == tool::model_json(b.file);
           })
      .def("__repr__",
           [](const model_object& o) {
             auto r = [](double v) { return py::repr(py::float_(v)).cast<std::string>(); };
             // For the defaults this gives "Model(sigma=1.0, advance_root=0.5, advance=0.1,
             // resample=48)", which Python can evaluate. The numbers use Python's repr so that no
             // digits are lost on the way back.
             return "Model(sigma=" + r(o.file.settings.sigma) + ", advance_root=" +
                    r(o.file.settings.advance_root) + ", advance=" + r(o.file.settings.advance) +
                    ", resample=" + std::to_string(o.file.resample) + learned_states_text(o.file) + ")";
           })
      .def(py::pickle(&model_state, &model_from_state));
}

}  // namespace vantrel::python
