#pragma once
// Quaternion rows given by users (x, y, z, w of any length) made unit.

#include <cmath>
#include <optional>

#include "korvane_math/vec.hpp"

namespace korvane_math {

// Four components divided by their length: in float32, as every quaternion of
// a model is (a unit one comes back unchanged), or, where the squares overflow
// (a length above about 1.8e19), after dividing by the largest component, so
// that a huge row keeps its direction. Nothing for a row with a component that
// is not finite or whose length is zero.
inline std::optional<Quat> normalised_quaternion(const float* q) {
    if (!(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]))) {
        return std::nullopt;
    }
    const float squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (std::isinf(squared)) {
        const float largest =
            std::fmax(std::fmax(std::fabs(q[0]), std::fabs(q[1])), std::fmax(std::fabs(q[2]), std::fabs(q[3])));
        const float s[4] = {q[0] / largest, q[1] / largest, q[2] / largest, q[3] / largest};
        const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3]);
        return Quat{s[0] / length, s[1] / length, s[2] / length, s[3] / length};
    }
    const float length = std::sqrt(squared);
    if (!(length > 0.0f)) return std::nullopt;
    return Quat{q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

}  // namespace korvane_math
