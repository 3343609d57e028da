// Internal fatal errors reach Python as one exception class.

#include <pybind11/pybind11.h>

#include "velor_utils/fatal.hpp"
#include "velorin_py/module.hpp"

namespace py = pybind11;

namespace velorin_py {

void register_errors(py::module_&) {
    // Created once per process and never freed: the translator may run until exit.
    static PyObject* panic = PyErr_NewExceptionWithDoc(
        "velorin.PanicException", "An internal invariant of velorin was broken.", PyExc_RuntimeError, nullptr);
    if (panic == nullptr) throw py::error_already_set();
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const velor_utils::FatalError& fatal) {
            PyErr_SetString(panic, fatal.what());
        }
    });
}

}  // namespace velorin_py
