#pragma once
// World boxes of keys over the root box, and points to keys.

#include <optional>

#include "morton_octree/key.hpp"
#include "phys_geom/bounding_box.hpp"

namespace morton_octree {

using korvane_math::Vec3;
using phys_geom::Aabb3;

// The root must have max > min on every axis (NaN fails).
velor_utils::Result<void, MortonOctreeError> validate_root_bound(const Aabb3& root);

OctreeResult<Aabb3> leaf_bound(const Aabb3& root, uint8_t max_depth, uint64_t prefix, uint8_t depth);

// The prefix of the depth-`depth` cell holding the point; points on the upper
// faces fall into the last cell; none outside the root box.
std::optional<uint64_t> point_to_morton_code(const Aabb3& root, uint8_t depth, const Vec3& point);

}  // namespace morton_octree
