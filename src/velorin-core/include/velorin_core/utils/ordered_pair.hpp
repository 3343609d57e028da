#pragma once
// An unordered pair of two distinct indices, kept as (smaller, larger) so that
// a collider pair has one representation whichever way it was found.

#include <cstddef>
#include <string_view>

namespace velorin_core::utils {

inline constexpr std::string_view kSameIndices = "OrderedPair cannot have the same indices";

struct OrderedPair {
    size_t first = 0;   // the smaller index
    size_t second = 0;  // the larger index

    // (a, b) and (b, a) give the same pair; a == b is fatal.
    static OrderedPair of(size_t a, size_t b);

    bool operator==(const OrderedPair&) const = default;
    auto operator<=>(const OrderedPair&) const = default;
};

}  // namespace velorin_core::utils
