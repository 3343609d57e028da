#include "velorin_py/internal/registration.hpp"

#include <fmt/format.h>
#include <pybind11/eval.h>

#include "velor_utils/fatal.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::registration {

namespace {
constexpr std::string_view kFixImportFailed = "failed to register submodule {}.{} in sys.modules";
constexpr const char kStandInDoc[] = "Not available in this build yet: the name is reserved and cannot be constructed.";
}

void fix_import(py::module_ submodule, std::string_view parent_name) {
    std::string name = py::str(submodule.attr("__name__"));
    py::dict locals;
    locals["submodule"] = submodule;
    try {
        py::dict globals;
        globals["__builtins__"] = py::reinterpret_borrow<py::object>(PyEval_GetBuiltins());
        py::exec(fmt::format(fmt::runtime(kFixImport), parent_name, name), globals, locals);
    } catch (py::error_already_set& error) {
        error.restore();
        PyErr_Print();
        py::exec("import sys; sys.stderr.flush()");
        velor_utils::fatal(fmt::format(fmt::runtime(kFixImportFailed), parent_name, name));
    }
}

py::module_ add_submodule(py::module_& parent, const char* name, std::string_view parent_name) {
    PyObject* raw = PyModule_New(name);
    if (raw == nullptr) throw py::error_already_set();
    auto submodule = py::reinterpret_steal<py::module_>(raw);
    parent.add_object(name, submodule);
    fix_import(submodule, parent_name);
    return submodule;
}

void add_stand_in_class(py::module_& module, const char* name) {
    std::string text = fmt::format(fmt::runtime(convert::kNoConstructor), name);
    py::cpp_function init([text](py::args, py::kwargs) { throw py::type_error(text); },
                          py::doc(convert::kNotConstructibleDoc));
    py::dict namespace_;
    namespace_["__module__"] = module.attr("__name__");
    namespace_["__doc__"] = kStandInDoc;
    namespace_["__init__"] = init;
    py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
    module.add_object(name, type(name, py::make_tuple(), namespace_));
}

}  // namespace velorin_py::registration
