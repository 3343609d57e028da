#pragma once
// The process-wide identity of a C++ type, without RTTI.
//
// Each type gets the address of its own static tag object. The tag is an
// inline variable, so every translation unit and every static library linked
// into the process agrees on one address per type; comparing identities is
// one pointer comparison and hashing one is free. The pools, the dynamically
// typed component interface and the component sets all key on this.

#include <type_traits>

namespace velor_utils {

using TypeId = const void*;

namespace detail {
template <class T>
struct TypeTag {
    static constexpr char tag = 0;
};
}  // namespace detail

// Equal for equal types after removing references and cv-qualifiers.
template <class T>
constexpr TypeId type_id() {
    return &detail::TypeTag<std::remove_cvref_t<T>>::tag;
}

}  // namespace velor_utils
