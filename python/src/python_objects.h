// The C++ objects behind the Python classes, and the conversions from
// Python values (numpy arrays, labelled sets) that several bindings share.
#ifndef VANTREL_PYTHON_OBJECTS_H
#define VANTREL_PYTHON_OBJECTS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/cancellation.h"
#include "vantrel/decoder.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/stroke.h"
#include "vantrel/word_list.h"

namespace vantrel::python {

namespace py = pybind11;

struct dictionary_object {
  word_list words;
  std::string name;  // the file it was read from, for messages
};

struct model_object {
  tool::model_file file;  // dictionary fields empty until fitted, loaded or saved with one
  std::string name;       // the file it was read from, for messages
};

struct decoder_object {
  decoder dec;
  int resample;
  py::object dictionary;  // the Python objects it was built from
  py::object model;
};

struct result_object {
  decode_result result;
  std::size_t steps = 0;  // angles decoded
};

// A stroke given as angles, shape (T,), or pen points, shape (N, 2): any
// array-like of integers or reals numpy converts to float64. Raises
// TypeError for anything else; throws input_error for another shape or a
// point out of range.
tool::stroke stroke_from_array(const py::handle& array);

// Every stroke of an iterable, as stroke_from_array reads each; the errors
// name the stroke's index: "strokes[2]: ...".
std::vector<tool::stroke> strokes_from_iterable(const py::iterable& strokes);

// One labelled stroke converted from a (stroke, word) pair; `error` is set
// instead when it could not be.
struct labelled_item {
  std::string where;  // "labelled[3]"
  tool::stroke_record record;
  std::string error;
};

// A file's path (str, bytes or os.PathLike) as the bytes the system takes.
std::string file_path(const py::handle& path);

// A labelled set: the text of a JSON Lines file, or converted pairs.
struct labelled_set {
  std::string source;  // the file's name, or "labelled"
  std::shared_ptr<const std::string> text;  // the file's content; null for pairs
  std::vector<labelled_item> items;         // the pairs
};

// A JSON Lines path (str or os.PathLike) or an iterable of (stroke, word)
// pairs. Throws file_error when the file cannot be read.
labelled_set labelled_from_python(const py::handle& labelled);

// `threads` as the decoding calls take it: 0 for every core.
int thread_count(int threads);

// While it lives, and on the interpreter's main thread (the one Python runs
// signal handlers on), SIGINT also asks `stop`, then goes on to the handler
// it found (Python's, which raises KeyboardInterrupt at the next check).
// Nothing is changed where SIGINT is ignored or has its default action.
class sigint_watch {
 public:
  explicit sigint_watch(cancellation& stop);
  ~sigint_watch();
  sigint_watch(const sigint_watch&) = delete;
  sigint_watch& operator=(const sigint_watch&) = delete;

 private:
  bool installed_ = false;
};

// Runs `work(stop)` with the GIL released, so that a long call still
// answers Ctrl-C: a SIGINT asks `stop`, the work stops between two steps,
// and the signal handler's exception is raised here.
template <typename Work>
auto interruptible(Work&& work) {
  cancellation stop;
  try {
    const sigint_watch watch(stop);
    py::gil_scoped_release unlocked;
    return work(static_cast<const cancellation*>(&stop));
  } catch (const decode_cancelled&) {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    throw;  // a handler that did not raise: KeyboardInterrupt all the same
  }
}

}  // namespace vantrel::python

#endif  // VANTREL_PYTHON_OBJECTS_H
