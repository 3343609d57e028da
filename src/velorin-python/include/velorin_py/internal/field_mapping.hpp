#pragma once
// The mapping side of a compiled query or write program: its fields by name
// in layout order, each a view of its region of the program's buffer.
// `Program` has `fields` (each with a `name`), `views` and `positions`.

#include <pybind11/pybind11.h>

#include <string>

namespace velorin_py::internal {

template <class Program>
void register_field_mapping(pybind11::class_<Program>& cls) {
    namespace py = pybind11;
    cls.def(
        "keys",
        [](const Program& self) {
            py::list names;
            for (const auto& field : self.fields) names.append(field.name);
            return names;
        },
        "keys($self)\n--\n\nThe field names in layout order.");
    cls.def(
        "values", [](const Program& self) { return py::list(self.views); },
        "values($self)\n--\n\nThe field views in layout order.");
    cls.def(
        "items",
        [](const Program& self) {
            py::list items;
            for (size_t k = 0; k < self.fields.size(); ++k)
                items.append(py::make_tuple(self.fields[k].name, self.views[k]));
            return items;
        },
        "items($self)\n--\n\nThe (name, view) pairs in layout order.");
    cls.def(
        "__getitem__",
        [](const Program& self, py::handle name) -> py::object {
            const auto found =
                PyUnicode_Check(name.ptr()) ? self.positions.find(name.cast<std::string>()) : self.positions.end();
            if (found == self.positions.end()) {
                PyErr_SetObject(PyExc_KeyError, name.ptr());
                throw py::error_already_set();
            }
            return self.views[found->second];
        },
        "__getitem__(self, name)\n--\n\nThe view of the named field.", py::arg("name"));
}

}  // namespace velorin_py::internal
