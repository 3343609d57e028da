/*
 * Exposes fixed tables of named values to Python as enumeration-like classes. One template does
 * the work for every table: it registers the class, its conversions and comparisons, then attaches
 * each member as a class attribute. A member's value is its position in the table, and repr and
 * the listings rely on that. Members compare equal to plain integers of the same value.
 */
#include "velorin_py/model/enumerations.hpp"

#include <fmt/format.h>

#include <string>

#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

// The other side's value: a member of the same class, or any integer.
template <class Value>
std::optional<int64_t> other_value(py::handle other) {
    if (py::isinstance<Value>(other)) return other.cast<const Value&>().value;
    // Strings and floats are turned away without raising. Members of another enumeration class
    // also end up without a value, since they define __int__ but not __index__, so Shape members
    // never equal ForceType members of the same number.
    if (PyUnicode_Check(other.ptr()) || PyFloat_Check(other.ptr())) return std::nullopt;
    PyObject* index = PyNumber_Index(other.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    int overflow = 0;
    long long result = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    // -1 is both a legitimate result and the error mark, so it counts as a failure only if an
    // exception is set. An integer beyond 64 bits, such as 2**70, sets `overflow` instead.
    if (overflow != 0 || (result == -1 && PyErr_Occurred() != nullptr)) {
        PyErr_Clear();
        return std::nullopt;
    }
    return result;
}

template <const EnumTable& Table>
void register_enumeration(py::module_& module) {
    using Value = EnumValue<Table>;
    std::string name(Table.class_name);
    py::class_<Value> cls(module, name.c_str(), Table.doc);
    convert::forbid_construction(cls, Table.class_name);
    cls.def("__int__", [](const Value& self) { return self.value; });
    // Members equal integers, so they must hash like them to work as the same dictionary key. For
    // a table that is not hashable, pybind11 sets __hash__ to None when __eq__ is defined.
    if (Table.hashable) cls.def("__hash__", [](const Value& self) { return py::hash(py::int_(self.value)); });
    cls.def("__repr__",
            [](const Value& self) { return fmt::format("{}.{}", Table.class_name, Table.members[self.value].name); })
        .def("__eq__",
             [](const Value& self, py::object other) -> py::object {
                 auto value = other_value<Value>(other);
                 if (!value) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(*value == self.value);
             })
        .def("__ne__", [](const Value& self, py::object other) -> py::object {
            auto value = other_value<Value>(other);
            if (!value) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(*value != self.value);
        });
    // Python tries the other operand next and raises TypeError if that refuses too, so members
    // have no order.
    for (const char* ordering : {"__lt__", "__le__", "__gt__", "__ge__"})
        cls.def(ordering,
                [](const Value&, py::object) { return py::reinterpret_borrow<py::object>(Py_NotImplemented); });
    // The position is stored in a uint8_t, which limits a table to 256 members.
    for (size_t i = 0; i < Table.members.size(); ++i)
        cls.attr(std::string(Table.members[i].name).c_str()) = Value{static_cast<uint8_t>(i)};
    // Whatever every enumeration needs must be registered above this return.
    if (!Table.listings) return;
    cls.def_static("types", [] {
        py::list members;
        // These are new objects on each call, so compare them with == rather than `is`.
        for (size_t i = 0; i < Table.members.size(); ++i) members.append(Value{static_cast<uint8_t>(i)});
        return members;
    }, "types()\n--\n\nEvery member, in value order.");
    cls.def_static("type_names", [] {
        py::list names;
        for (const EnumMember& member : Table.members)
            names.append(py::str(member.lower_name.data(), member.lower_name.size()));
        return names;
    }, "type_names()\n--\n\nThe lower-case name of every member, in value order.");
}

}  // namespace

// Each table gives a distinct C++ type, and pybind11 refuses to register one type twice, so a
// second call of the same function would raise.
void register_integration_type(py::module_& low) { register_enumeration<kIntegrationType>(low); }
void register_shape(py::module_& module) { register_enumeration<kShape>(module); }
void register_collider_shape(py::module_& low) { register_enumeration<kColliderShape>(low); }
void register_force_type(py::module_& low) { register_enumeration<kForceType>(low); }
void register_spring_params_type(py::module_& low) { register_enumeration<kSpringParamsType>(low); }

}  // namespace velorin_py::model
