#pragma once
// Ray casts of velorin.low: the closest collider a ray hits in one world of a
// SceneData, over the boxes that world's last broad phase left (which a
// model keeps once enable_immediate_raycast has been called).

#include <pybind11/pybind11.h>

#include <string_view>

#include "korvane_math/vec.hpp"

namespace velorin_py::low::raycast {

inline constexpr std::string_view kBadDirection = "ray direction must be finite and non-zero";
inline constexpr std::string_view kBadOrigin = "ray origin must be finite";
inline constexpr std::string_view kNanDistance = "max_distance must be a number, not NaN";
inline constexpr std::string_view kWorldOutOfRange = "world index out of range";
inline constexpr std::string_view kWorldOutOfRangeSingle = "world index out of range for non-batched SceneData";
inline constexpr std::string_view kNotThreeNumbers = "expected a sequence of 3 numbers";

struct Ray {
    korvane_math::Vec3 origin;
    korvane_math::Vec3 direction;  // unit
};

struct RaycastInfo {
    Ray ray;
    float max_distance;
    bool enable_inside_hit = false;
};

struct RaycastHit {
    uint64_t collider_index;
    float distance;
    korvane_math::Vec3 normal;
};

// Ray, RaycastInfo, RaycastResult, then raycast_closest,
// enable_immediate_raycast and is_immediate_raycast_enabled.
void register_raycast(pybind11::module_& low);

}  // namespace velorin_py::low::raycast
