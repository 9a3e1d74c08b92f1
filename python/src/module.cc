// The extension module vantrel._vantrel; the package `vantrel` re-exports it.
#include <pybind11/pybind11.h>

#include <new>

#include "bindings.h"
#include "vantrel/cancellation.h"
#include "vantrel/input_error.h"
#include "vantrel/version.h"

namespace py = pybind11;

namespace {

// The command lines' messages, as the Python exceptions a caller expects:
// files that cannot be used are OSError, bad content ValueError.
void translate_errors(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const vantrel::file_error& e) {
    PyErr_SetString(PyExc_OSError, e.what());
  } catch (const vantrel::input_error& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, "out of memory");
  } catch (const vantrel::decode_cancelled&) {  // by Ctrl-C
    PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const py::cast_error& e) {  // a value of the wrong type
    PyErr_SetString(PyExc_TypeError, e.what());
  }
}

}  // namespace

PYBIND11_MODULE(_vantrel, m) {
  m.doc() = "Decodes pen strokes against a dictionary of direction-words.";
  m.attr("__version__") = vantrel::kVersion;
  py::register_exception_translator(&translate_errors);
  vantrel::python::bind_dictionary(m);
  vantrel::python::bind_model(m);
  vantrel::python::bind_decoder(m);
  vantrel::python::bind_scoring(m);
  vantrel::python::bind_characters(m);
}
