#pragma once
// A ray prepared for box tests: its origin, its signed inverse direction and
// its length limit. A box is entered when the ray's slab interval reaches
// it within [0, max_distance]; touching counts, NaN misses.

#include <algorithm>
#include <cmath>
#include <optional>

#include "korvane_math/vec.hpp"

namespace velorin_raycast {

struct AabbRay {
    korvane_math::Vec3 origin;
    korvane_math::Vec3 inverse;  // per axis (d < 0 ? -1 : +1) / max(|d|, 1e-15)
    float max_distance;

    static AabbRay of(const korvane_math::Vec3& origin, const korvane_math::Vec3& direction, float max_distance) {
        AabbRay ray{origin, korvane_math::Vec3::zero(), max_distance};
        for (size_t axis = 0; axis < 3; ++axis) {
            const float d = direction[axis];
            ray.inverse[axis] = (d < 0.0f ? -1.0f : 1.0f) / std::max(std::fabs(d), 1e-15f);
        }
        return ray;
    }

    // The entry distance into the box (negative from inside it), or none when the ray misses it.
    std::optional<float> enter(const korvane_math::Vec3& min, const korvane_math::Vec3& max) const {
        float t_enter = -INFINITY;
        float t_exit = INFINITY;
        for (size_t axis = 0; axis < 3; ++axis) {
            const float t1 = (min[axis] - origin[axis]) * inverse[axis];
            const float t2 = (max[axis] - origin[axis]) * inverse[axis];
            if (std::isnan(t1) || std::isnan(t2)) return std::nullopt;
            t_enter = std::max(t_enter, std::min(t1, t2));
            t_exit = std::min(t_exit, std::max(t1, t2));
        }
        if (!(std::max(t_enter, 0.0f) <= std::min(t_exit, max_distance))) return std::nullopt;
        return t_enter;
    }
};

}  // namespace velorin_raycast
