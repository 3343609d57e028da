#pragma once
// Bytewise equality of plain values, for caches kept while their inputs hold: stricter than ==
// for floats (+0 and -0 differ, a NaN equals itself), so a value derived from one input is
// exactly the value the other would give.

#include <cstring>
#include <type_traits>

namespace velor_utils {

template <class T>
bool same_bits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace velor_utils
