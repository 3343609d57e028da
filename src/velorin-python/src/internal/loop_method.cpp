#include "velorin_py/internal/loop_method.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <vector>

#include "velorin_py/internal/convert.hpp"

namespace velorin_py::internal::loop_method::detail {

namespace py = pybind11;

namespace {

bool type_error(const std::string& text) {
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return false;
}

// The index of `keyword` among the signature's names, or count when none matches.
size_t name_index(const Signature& signature, PyObject* keyword) {
    for (size_t k = 0; k < signature.count; ++k) {
        if (PyUnicode_CompareWithASCIIString(keyword, signature.names[k]) == 0) return k;
    }
    return signature.count;
}

const char* arguments_word(size_t count) { return count == 1 ? "argument" : "arguments"; }

// 'a', 'a' and 'b', 'a', 'b', and 'c': as the interpreter lists missing arguments.
std::string name_list(const std::vector<const char*>& names) {
    std::string text;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) text += names.size() == 2 ? " and " : (k + 1 == names.size() ? ", and " : ", ");
        text += fmt::format("'{}'", names[k]);
    }
    return text;
}

// The exception being handled, rethrown inside a function the binding layer
// bound: its dispatcher raises it as it would any bound function's.
thread_local std::exception_ptr pending;

}  // namespace

bool take_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t positional, PyObject* keywords,
                    py::handle* out) {
    const auto given = static_cast<size_t>(positional);
    if (given > signature.count) {
        return type_error(fmt::format(fmt::runtime(convert::kTooManyArguments), signature.name, signature.count,
                                      arguments_word(signature.count), given));
    }
    for (size_t k = 0; k < given; ++k) out[k] = args[k];
    const Py_ssize_t named = keywords == nullptr ? 0 : PyTuple_GET_SIZE(keywords);
    for (Py_ssize_t k = 0; k < named; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(keywords, k);
        const size_t index = name_index(signature, keyword);
        if (index == signature.count) {
            return type_error(fmt::format(fmt::runtime(convert::kUnexpectedKeyword), signature.name,
                                          py::str(keyword).cast<std::string>()));
        }
        if (out[index]) {
            return type_error(
                fmt::format(fmt::runtime(convert::kRepeatedArgument), signature.name, signature.names[index]));
        }
        out[index] = args[positional + k];
    }
    std::vector<const char*> missing;
    for (size_t k = 0; k < signature.count; ++k) {
        if (!out[k]) missing.push_back(signature.names[k]);
    }
    if (!missing.empty()) {
        return type_error(fmt::format(fmt::runtime(convert::kMissingArguments), signature.name, missing.size(),
                                      arguments_word(missing.size()), name_list(missing)));
    }
    return true;
}

PyObject* raise_current_exception() {
    // Made once and never freed: the interpreter may outlive the module's statics.
    static PyObject* const rethrow =
        py::cpp_function([] { std::rethrow_exception(std::exchange(pending, nullptr)); }).release().ptr();
    pending = std::current_exception();
    PyObject* result = PyObject_CallNoArgs(rethrow);
    // The rethrow always raises; a result would be a broken binding layer.
    Py_XDECREF(result);
    return nullptr;
}

void add_method(py::handle cls, PyMethodDef& method) {
    py::object descriptor =
        py::reinterpret_steal<py::object>(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &method));
    if (!descriptor) throw py::error_already_set();
    py::setattr(cls, method.ml_name, descriptor);
}

void add_function(py::handle module, PyMethodDef& function) {
    const py::object module_name = py::getattr(module, "__name__");
    py::object callable =
        py::reinterpret_steal<py::object>(PyCFunction_NewEx(&function, module.ptr(), module_name.ptr()));
    if (!callable) throw py::error_already_set();
    py::setattr(module, function.ml_name, callable);
}

}  // namespace velorin_py::internal::loop_method::detail
