#pragma once
// Quaternion rows given by users (x, y, z, w of any length) made unit.

#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "korvane_math/vec.hpp"

namespace korvane_math {

// Four components divided by their length, in the row's own precision (a unit
// row comes back unchanged). Where the squares overflow (a float32 length
// above about 1.8e19) or leave the normal range (below about 1e-19), the row is
// first divided by its largest component, so that a huge or tiny row keeps its
// direction. Nothing for a row with a component that is not finite or with
// every component zero.
template <class T>
std::optional<std::array<T, 4>> unit_quaternion_row(const T* q) {
    if (!(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]))) {
        return std::nullopt;
    }
    const T largest =
        std::fmax(std::fmax(std::fabs(q[0]), std::fabs(q[1])), std::fmax(std::fabs(q[2]), std::fabs(q[3])));
    if (!(largest > T(0))) return std::nullopt;
    const T squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (std::isinf(squared) || squared < std::numeric_limits<T>::min()) {
        const T s[4] = {q[0] / largest, q[1] / largest, q[2] / largest, q[3] / largest};
        const T length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3]);
        return std::array<T, 4>{s[0] / length, s[1] / length, s[2] / length, s[3] / length};
    }
    const T length = std::sqrt(squared);
    return std::array<T, 4>{q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

// The float32 row x, y, z, w as a unit quaternion, as every quaternion of a
// model is.
inline std::optional<Quat> normalised_quaternion(const float* q) {
    const auto unit = unit_quaternion_row(q);
    if (!unit) return std::nullopt;
    return Quat{(*unit)[0], (*unit)[1], (*unit)[2], (*unit)[3]};
}

}  // namespace korvane_math
