#pragma once
// Local boxes of primitives and the collider local-bound listing: one local
// box per collider of a model, primitives from their parameters, bulky shapes
// from the bounds the model compiler stored for them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "phys_geom/bounding_box.hpp"
#include "phys_geom/primitives.hpp"

namespace phys_geom {

inline constexpr std::string_view kInvalidHfieldId = "invalid hfield id";
inline constexpr std::string_view kMissingHullIndex = "missing runtime convex hull index for convex hull shape {}";
inline constexpr std::string_view kInvalidHullId = "invalid convex hull id {} in runtime convex hull index";
inline constexpr std::string_view kMissingSdfIndex = "missing runtime SDF octree index for SDF shape {}";
inline constexpr std::string_view kInvalidSdfId = "invalid SDF octree id {} in runtime SDF octree index";

// Which local axis capsules and cylinders lie along: 1 is y, 2 is z, any
// other value x.
using ShapeAxisSelector = int32_t;
size_t shape_axis(ShapeAxisSelector selector);

// The local box of a primitive; none for the infinite plane (unbounded).
std::optional<Aabb3> local_aabb(const Primitive& shape, ShapeAxisSelector selector);

// A collider's shape as the listing reads it: primitive parameters as stored
// in the model (a cuboid by its half sizes), bulky shapes by their id.
namespace collider_shape {
struct Sphere {
    float radius;
};
struct Capsule {
    float half_height;
    float radius;
};
struct Cylinder {
    float half_height;
    float radius;
};
struct Cuboid {
    Vec3 half_extents;
};
struct Ellipsoid {
    Vec3 semi_axes;
};
struct InfinitePlane {};
struct HeightField {
    uint64_t id;
};
struct ConvexHull {
    uint64_t id;
};
struct Sdf {
    uint64_t id;
};
}  // namespace collider_shape

using ColliderShape = std::variant<collider_shape::Sphere, collider_shape::Capsule, collider_shape::Cylinder,
                                   collider_shape::Cuboid, collider_shape::Ellipsoid, collider_shape::InfinitePlane,
                                   collider_shape::HeightField, collider_shape::ConvexHull, collider_shape::Sdf>;

// The model's stored local bounds, indexed by shape id. The hull and
// distance-field tables are absent in models without such shapes.
struct StoredBounds {
    std::span<const Aabb3> height_fields;
    std::optional<std::span<const Aabb3>> convex_hulls;
    std::optional<std::span<const Aabb3>> sdf_octrees;
};

struct ColliderLocalBound {
    uint64_t index;
    Vec3 min;
    Vec3 max;
    bool unbounded;  // infinite plane: min and max are zero
};

// Appends one record per collider, indices first_index, first_index + 1, ….
// A collider whose parameters fail their constructor stops the listing with
// that condition, and `out` is left as it was. A shape id missing from its
// table is a broken model (fatal).
ShapeResult<void> list_collider_local_bounds(std::span<const ColliderShape> colliders, uint64_t first_index,
                                             ShapeAxisSelector selector, const StoredBounds& stored,
                                             std::vector<ColliderLocalBound>& out);

}  // namespace phys_geom
