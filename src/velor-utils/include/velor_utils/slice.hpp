#pragma once
// Bounds checks of a range inside a contiguous array, written once: the
// comparison cannot wrap (offset > length || count > length - offset), and a
// range outside the array is the fatal "range end index" error.

#include <cstdint>
#include <span>
#include <string_view>

namespace velor_utils::slice {

inline constexpr std::string_view kRangeEndOutOfRange = "range end index {} out of range for slice of length {}";

// True when [offset, offset + count) lies inside an array of `length` elements.
constexpr bool fits(uint64_t offset, uint64_t count, uint64_t length) {
    return offset <= length && count <= length - offset;
}

// The fatal error of a range that does not fit; its end is exact even where
// offset + count would wrap.
[[noreturn]] void range_end_out_of_range(uint64_t offset, uint64_t count, uint64_t length);

// Stops unless [offset, offset + count) lies inside `length` elements.
inline void check(uint64_t offset, uint64_t count, uint64_t length) {
    if (!fits(offset, count, length)) [[unlikely]]
        range_end_out_of_range(offset, count, length);
}

// The elements [offset, offset + count) of `array`, checked.
template <class T>
std::span<T> subspan(std::span<T> array, uint64_t offset, uint64_t count) {
    check(offset, count, array.size());
    return array.subspan(offset, count);
}

template <class Container>
auto subspan(Container& array, uint64_t offset, uint64_t count) {
    return subspan(std::span(array), offset, count);
}

}  // namespace velor_utils::slice
