#pragma once
// Minimum and maximum that ignore a NaN operand: the other operand wins, so a
// running extreme over data with NaN entries is the extreme of the numbers.
// (std::min/std::max and the SSE instructions return one fixed operand instead.)

#include <cmath>

namespace korvane_math {

template <class T>
T min_ignore_nan(T a, T b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
template <class T>
T max_ignore_nan(T a, T b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

}  // namespace korvane_math
