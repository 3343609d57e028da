#pragma once
// Fetching several components of one set at once, shared or exclusive:
//
//     auto [scene, options] = query::query<const LowPhyScene&, const Options&>(model.modules());
//     auto [kinematics, transforms] = data.query<DofKinematics&, const GlobalTransforms&>();
//
// A single member yields the reference itself, several a tuple of references.
// Naming one type twice would hand out two references to one object, one of
// them exclusive, so it is refused before anything is looked up.

#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "velorin_core/anyset/any_set.hpp"

namespace velorin_core::query {

inline constexpr std::string_view kDuplicateTypeInQuery = "Duplicate type is not allowed in query";

namespace detail {
[[noreturn]] void duplicate_type(std::string_view left, std::string_view right);
}  // namespace detail

// QueryFrom<Q>::query_from(set) for Q = const T& (shared) or T& (exclusive).
template <class Q>
struct QueryFrom;

template <anyset::Named T>
struct QueryFrom<const T&> {
    using Component = T;
    template <class V>
    static const T& query_from(const anyset::AnySet<V>& set) {
        return set.template query_ref<T>();
    }
};

template <anyset::Named T>
struct QueryFrom<T&> {
    using Component = T;
    template <class V>
    static T& query_from(anyset::AnySet<V>& set) {
        return set.template query_mut<T>();
    }
};

template <class... Q>
void check_distinct() {
    constexpr size_t n = sizeof...(Q);
    const std::array<anyset::TypeKey, n> keys{anyset::type_key_of<typename QueryFrom<Q>::Component>()...};
    const std::array<std::string_view, n> paths{QueryFrom<Q>::Component::kTypePath...};
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (keys[i] == keys[j]) detail::duplicate_type(paths[i], paths[j]);
}

template <class... Q, class Set>
decltype(auto) query(Set& set) {
    static_assert(sizeof...(Q) >= 1, "a query names at least one component");
    static_assert(!std::is_const_v<Set> || (std::is_const_v<std::remove_reference_t<Q>> && ...),
                  "a shared set answers shared queries only");
    if constexpr (sizeof...(Q) == 1) {
        return (QueryFrom<Q>::query_from(set), ...);
    } else {
        check_distinct<Q...>();
        // Braced initialisation evaluates the members in tuple order.
        return std::tuple<Q...>{QueryFrom<Q>::query_from(set)...};
    }
}

}  // namespace velorin_core::query
