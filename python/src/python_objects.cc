/*
 * Turns Python values into the C++ strokes, labelled sets and paths the bindings work on, and lets
 * Ctrl-C reach a running call. A stroke goes through numpy to a float64 array, then by its shape
 * to angles or points, and is checked last. Labelled pairs keep their conversion errors beside
 * them, so that the caller decides whether to raise or count them. The signal part shares two
 * globals between the handler and sigint_watch, which sets them before the handler goes in.
 */
#include "python_objects.h"

#include <signal.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::python {

namespace {

// Written as Python prints a tuple, with the trailing comma for one dimension: (5,) but (3, 4).
std::string shape_text(const py::array& a) {
  std::string out = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d > 0) out += ", ";
    out += std::to_string(a.shape(d));
  }
  return out + (a.ndim() == 1 ? ",)" : ")");
}

bool is_path(const py::handle& value) {
  return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
         py::hasattr(value, "__fspath__");
}

// `value` as an array of numbers, converted to float64. numpy's own
// TypeError or ValueError (a ragged list, a lazy array's failing __array__)
// becomes the cause of ours; anything else (KeyboardInterrupt,
// MemoryError) goes on as it was raised.
py::array_t<double, py::array::c_style> numbers_of(const py::handle& value) {
  py::array raw;
  try {
    raw = py::module_::import("numpy").attr("asarray")(value);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
    py::raise_from(e, PyExc_TypeError, "a stroke must be an array of numbers");
    throw py::error_already_set();
  }
  // Integers and reals only: numpy would also make numbers of booleans,
  // complex numbers (dropping their imaginary part), dates and digit strings.
  const char kind = raw.dtype().kind();
  if (kind != 'i' && kind != 'u' && kind != 'f')
    throw py::type_error("a stroke must be an array of numbers, not of " +
                         py::str(raw.dtype()).cast<std::string>());
  // C order is what lets stroke_from_array find point i at data[2 * i] and data[2 * i + 1]. An
  // array in another layout, such as a transposed one, is copied into it here.
  return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(raw);
}

}  // namespace

std::string file_path(const py::handle& path) {
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

tool::stroke stroke_from_array(const py::handle& value) {
  const py::array_t<double, py::array::c_style> a = numbers_of(value);
  tool::stroke s;
  const double* data = a.data();
  // The number of dimensions decides: shape (2,) is two angles, while shape (1, 2) is one point.
  if (a.ndim() == 1) {
    s.angles.assign(data, data + a.shape(0));
  } else if (a.ndim() == 2 && a.shape(1) == 2) {
    const py::ssize_t n = a.shape(0);
    s.points.reserve(static_cast<std::size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i) s.points.push_back({data[2 * i], data[2 * i + 1]});
  } else {
    throw input_error("a stroke must be angles of shape (T,) or points of shape (N, 2), not " +
                      shape_text(a));
  }
  tool::check_stroke(s);
  return s;
}

std::vector<tool::stroke> strokes_from_iterable(const py::iterable& strokes) {
  std::vector<tool::stroke> shapes;
  for (const py::handle s : strokes) {
    const std::string where = "strokes[" + std::to_string(shapes.size()) + "]: ";
    // Both kinds of error are thrown again as the same type, so the Python exception class stays
    // the same and just gains the index.
    try {
      shapes.push_back(stroke_from_array(s));
    } catch (const input_error& e) {
      throw input_error(where + e.what());
    } catch (const py::type_error& e) {
      throw py::type_error(where + e.what());
    }
  }
  return shapes;
}

labelled_set labelled_from_python(const py::handle& labelled) {
  // Tested before iterating, because a str is itself iterable and would be taken character by
  // character as pairs.
  if (is_path(labelled)) {
    const std::string path = file_path(labelled);
    labelled_set set;
    set.source = tool::display_name(path);
    set.text = std::make_shared<const std::string>(tool::read_input(path));
    return set;
  }
  labelled_set set;
  set.source = "labelled";
  std::size_t index = 0;
  for (const py::handle pair : labelled) {
    labelled_item item;
    // The index also advances for pairs that fail, so it is the position in the caller's input.
    item.where = "labelled[" + std::to_string(index++) + "]";
    try {
      const auto [stroke, word] = py::cast<std::pair<py::object, std::string>>(pair);
      item.record.word = tool::marked_word(word);
      item.record.shape = stroke_from_array(stroke);
    } catch (const py::cast_error&) {
      item.error = item.where + ": expected a (stroke, word) pair";
    } catch (const input_error& e) {
      item.error = item.where + ": " + e.what();
    }
    set.items.push_back(std::move(item));
  }
  return set;
}

namespace {

bool on_main_thread() {
  const py::module_ threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// A signal handler receives no user data, so the call to cancel and the action to pass on to live
// in globals.
std::atomic<cancellation*> watched_call{nullptr};
struct sigaction replaced_action;

void on_sigint(int signal, siginfo_t* info, void* context) {
  if (cancellation* stop = watched_call.load()) stop->cancel();
  if ((replaced_action.sa_flags & SA_SIGINFO) != 0)
    replaced_action.sa_sigaction(signal, info, context);
  else
    replaced_action.sa_handler(signal);
}

}  // namespace

sigint_watch::sigint_watch(cancellation& stop) {
  if (!on_main_thread()) return;
  struct sigaction found;
  if (sigaction(SIGINT, nullptr, &found) != 0) return;
  // SIG_DFL and SIG_IGN are markers, not functions, so on_sigint could not call them.
  if ((found.sa_flags & SA_SIGINFO) == 0 && (found.sa_handler == SIG_DFL || found.sa_handler == SIG_IGN))
    return;
  // Both globals are set before the handler is installed, since a signal may arrive the moment
  // sigaction returns.
  replaced_action = found;
  watched_call.store(&stop);
  struct sigaction ours = {};
  ours.sa_sigaction = &on_sigint;
  ours.sa_flags = SA_SIGINFO;
  sigemptyset(&ours.sa_mask);
  installed_ = sigaction(SIGINT, &ours, nullptr) == 0;
  if (!installed_) watched_call.store(nullptr);
}

sigint_watch::~sigint_watch() {
  if (!installed_) return;
  // Put back what was there, unless Python changed SIGINT's handler meanwhile.
  struct sigaction now;
  if (sigaction(SIGINT, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == &on_sigint)
    sigaction(SIGINT, &replaced_action, nullptr);
  // Cleared even when another handler is in place: that one may still call on_sigint, and `stop`
  // is about to be destroyed.
  watched_call.store(nullptr);
}

int thread_count(int threads) {
  return tool::worker_threads(tool::checked_option(tool::kThreadsRange, "threads", threads));
}

}  // namespace vantrel::python
