#pragma once
// Minimum and maximum that ignore a NaN operand: the other operand wins, so a
// running extreme over data with NaN entries is the extreme of the numbers.
// (std::min/std::max and the SSE instructions return one fixed operand instead.)

#include <cmath>

namespace korvane_math {

inline float min_ignore_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
inline float max_ignore_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}
inline double min_ignore_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
inline double max_ignore_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

}  // namespace korvane_math
