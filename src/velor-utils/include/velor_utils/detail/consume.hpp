#pragma once
// Taking the elements of a sequence that an operation consumes.
//
// A container handed over as an rvalue gives up its elements, so they are
// moved. Anything else (a container the caller keeps, or a view, which may
// refer to the caller's storage) gives its elements in the category its
// iterators yield: lvalues are copied, rvalues moved.

#include <ranges>
#include <type_traits>
#include <utility>

namespace velor_utils::detail {

template <class Range>
inline constexpr bool kOwnsElements =
    !std::is_lvalue_reference_v<Range> && !std::ranges::view<std::remove_cvref_t<Range>>;

template <class Range, class Element>
decltype(auto) consume_element(Element&& element) {
    if constexpr (kOwnsElements<Range>) {
        return std::move(element);
    } else {
        return std::forward<Element>(element);
    }
}

}  // namespace velor_utils::detail
