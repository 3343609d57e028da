#pragma once
// Model components that a world may override with its own copy.
//
// Such a type is both a module and a per-world data component; every reader
// looks in the world's data first and falls back to the model.

#include "velorin_core/data/any_data.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model {

template <class T>
class OverridableImpl : public plugin::ModuleImpl<T>, public data::DataImpl<T> {};

// The world's copy of T if it has one, else the model's ("Type not found: {}" when neither holds one).
template <class T>
const T& overridable(const Model& model, const data::InstanceState& data) {
    if (const T* own = data.try_get<T>()) return *own;
    return model.modules().template query_ref<T>();
}

}  // namespace velorin_core::model
