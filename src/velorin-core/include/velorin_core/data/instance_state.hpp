#pragma once
// InstanceState: one world's data, a set of per-world data components keyed
// by type. The model stays shared and immutable; everything a step changes
// lives here.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velorin_core/anyset/any_set.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/query/query.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::data {

inline constexpr std::string_view kDofPosLength = "expected {} dof pos values, got {}";

class InstanceState {
public:
    template <class T>
    bool contains() const { return components.contains<T>(); }
    template <class T>
    const T& get() const { return components.get<T>(); }
    template <class T>
    T& get_mut() { return components.get_mut<T>(); }
    template <class T>
    const T* try_get() const { return components.try_get<T>(); }
    template <class T>
    T* try_get_mut() { return components.try_get_mut<T>(); }
    template <class T>
    T& insert(T value) { return components.insert(std::move(value)); }
    template <class T>
    T& insert(std::unique_ptr<T> value) { return components.insert(std::move(value)); }
    template <class T>
    std::unique_ptr<T> remove() { return components.remove<T>(); }
    void replace(std::unique_ptr<AnyData> value) { components.replace(std::move(value)); }
    template <class... Q>
    decltype(auto) query() { return query::query<Q...>(components); }
    template <class... Q>
    decltype(auto) query() const { return query::query<Q...>(components); }

    // The validated position setter: checks every ball quaternion (and the
    // length) and writes nothing on failure.
    std::optional<std::string> set_dof_pos(const model::Model& model, std::span<const float> values);

    anyset::AnySet<AnyData> components;
};

}  // namespace velorin_core::data
