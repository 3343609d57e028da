#pragma once
// Indexing that turns an out-of-range index (a broken model invariant) into
// the one fatal error type instead of undefined behaviour.

#include <cstddef>
#include <string_view>

namespace velorin_core::model {

inline constexpr std::string_view kIndexOutOfBounds = "index out of bounds: the len is {} but the index is {}";

[[noreturn]] void index_out_of_bounds(size_t length, size_t index);

template <class Sequence>
decltype(auto) checked(Sequence& sequence, size_t index) {
    if (index >= sequence.size()) [[unlikely]]
        index_out_of_bounds(sequence.size(), index);
    return sequence[index];
}

}  // namespace velorin_core::model
