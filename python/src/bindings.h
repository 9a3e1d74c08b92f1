// The parts of the module, each binding one group of classes and functions.
#ifndef VANTREL_PYTHON_BINDINGS_H
#define VANTREL_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

namespace vantrel::python {

void bind_dictionary(pybind11::module_& m);
void bind_model(pybind11::module_& m);
void bind_decoder(pybind11::module_& m);
void bind_scoring(pybind11::module_& m);  // evaluate, fit
void bind_characters(pybind11::module_& m);

}  // namespace vantrel::python

#endif  // VANTREL_PYTHON_BINDINGS_H
