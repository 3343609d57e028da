/*
 * Forwards typed calls to a single AnySet member, so InstanceState and PipelineData share one set
 * of lookups and add their own operations on top.
 */
#pragma once
// ComponentSet<Family>: typed access to an AnySet of one component family, the
// common face of each world's data and each thread's step workspace.

#include <memory>
#include <utility>

#include "velorin_core/anyset/any_set.hpp"
#include "velorin_core/query/query.hpp"

namespace velorin_core::data {

template <class Family>
class ComponentSet {
public:
    template <class T>
    bool contains() const {
        // The type of `components` depends on Family, so without `template` the `<` would parse as
        // less-than.
        return components.template contains<T>();
    }
    template <class T>
    const T& get() const {
        return components.template get<T>();
    }
    template <class T>
    T& get_mut() {
        return components.template get_mut<T>();
    }
    template <class T>
    const T* try_get() const {
        return components.template try_get<T>();
    }
    template <class T>
    T* try_get_mut() {
        return components.template try_get_mut<T>();
    }
    template <class T>
    void prefetch_lookup() const {
        components.template prefetch_lookup<T>();
    }
    // InstanceState re-exports this with a using-declaration, since its own by-value insert would
    // otherwise hide it.
    template <class T>
    T& insert(std::unique_ptr<T> component) {
        return components.insert(std::move(component));
    }
    template <class T>
    std::unique_ptr<T> remove() {
        return components.template remove<T>();
    }
    // decltype(auto) hands on exactly what query::query returns; plain auto would turn a returned
    // reference into a copy.
    template <class... Q>
    decltype(auto) query() {
        return query::query<Q...>(components);
    }
    template <class... Q>
    decltype(auto) query() const {
        return query::query<Q...>(components);
    }

    // Public: InstanceState::replace and PipelineData::ensure work on the set directly.
    anyset::AnySet<Family> components;
};

}  // namespace velorin_core::data
