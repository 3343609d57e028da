#pragma once
// Classes whose instances hold Python objects that may lead back to them (a
// model and its element views): the cycle collector sees those members, so
// a model and its views are freed together.

#include <pybind11/pybind11.h>

namespace velorin_py::internal::gc {

// The payload of a pybind11 instance, or nullptr while it is not constructed yet.
template <class T>
T* payload_of(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    auto held = instance->get_value_and_holder(nullptr, false);
    if (!held || !held.holder_constructed()) return nullptr;
    return static_cast<T*>(held.value_ptr());
}

// The class option that makes instances traversed and cleared by their
// `Members` (pointers to pybind11::object members of T). Subclasses made
// from the class inherit it.
template <class T, auto... Members>
pybind11::custom_type_setup gc_tracked() {
    return pybind11::custom_type_setup([](PyHeapTypeObject* heap_type) {
        PyTypeObject* type = &heap_type->ht_type;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
            Py_VISIT(Py_TYPE(self));
            T* payload = payload_of<T>(self);
            if (payload == nullptr) return 0;
            for (PyObject* member : {(payload->*Members).ptr()...}) Py_VISIT(member);
            return 0;
        };
        type->tp_clear = [](PyObject* self) -> int {
            T* payload = payload_of<T>(self);
            if (payload != nullptr) (((payload->*Members) = pybind11::object()), ...);
            return 0;
        };
    });
}

}  // namespace velorin_py::internal::gc
