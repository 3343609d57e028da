#pragma once
// How the record classes and LowSceneModel's table properties are made: a
// record class without constructor, and a property that copies one table of
// the compiled model into new records while the model is read-borrowed.

#include <pybind11/pybind11.h>

#include <memory>

#include "velorin_py/internal/borrow.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/low/low_scene_model.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace velorin_py::low {

template <class Record>
pybind11::class_<Record> record_class(pybind11::module_& low, const char* name, const char* doc) {
    pybind11::class_<Record> cls(low, name, doc);
    convert::forbid_construction(cls, name);
    return cls;
}

// `get` takes the compiled model and returns the records.
template <class Get>
void table(pybind11::class_<LowSceneModel, std::shared_ptr<LowSceneModel>>& cls, const char* name, Get get,
           const char* doc) {
    cls.def_property_readonly(
        name,
        [get](const LowSceneModel& self) {
            internal::borrow::SharedBorrow reading(self.scene->flag);
            return pybind11::cast(get(self.scene->model));
        },
        doc);
}

}  // namespace velorin_py::low
