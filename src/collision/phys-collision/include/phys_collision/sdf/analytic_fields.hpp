/*
 * Lets a primitive be queried through the same SdfField interface as a cooked octree, so walking
 * code need not know which kind it holds. Each object keeps its own copy of its dimensions and two
 * boxes, and both queries are const. The constructors store their arguments as given, neither
 * deriving the boxes from the dimensions nor checking them, so the builder must pass values that
 * agree.
 */
#pragma once
// Closed-form distance fields of primitives (capsule and cylinder along y),
// used for the partner shape of distance-field pairs. Each answers
// OutsideDomain beyond its bounds.

#include "phys_collision/sdf/sdf_field.hpp"

namespace phys_collision {

struct AnalyticCuboidField final : SdfField {
    Aabb3 bounds;
    Aabb3 shape_bounds;
    Vec3 half_extents;

    // Both boxes share one type, so the compiler accepts them in either order: the query domain
    // comes first, the shape's box second.
    AnalyticCuboidField(const Aabb3& bounds, const Aabb3& shape_bounds, const Vec3& half_extents)
        : bounds(bounds), shape_bounds(shape_bounds), half_extents(half_extents) {}
    SdfResult<float> signed_distance(const Vec3& p) const override;
    SdfResult<SdfSample> sample(const Vec3& p) const override;
};

struct AnalyticSphereField final : SdfField {
    Aabb3 bounds;
    Aabb3 shape_bounds;
    float radius;

    AnalyticSphereField(const Aabb3& bounds, const Aabb3& shape_bounds, float radius)
        : bounds(bounds), shape_bounds(shape_bounds), radius(radius) {}
    SdfResult<float> signed_distance(const Vec3& p) const override;
    SdfResult<SdfSample> sample(const Vec3& p) const override;
};

struct AnalyticCapsuleField final : SdfField {
    Aabb3 bounds;
    Aabb3 shape_bounds;
    float half_height;
    float radius;

    // Two plain floats end the list, half_height before radius: ending in 0.5f, 2.0f gives
    // half_height 0.5 and radius 2.
    AnalyticCapsuleField(const Aabb3& bounds, const Aabb3& shape_bounds, float half_height, float radius)
        : bounds(bounds), shape_bounds(shape_bounds), half_height(half_height), radius(radius) {}
    SdfResult<float> signed_distance(const Vec3& p) const override;
    SdfResult<SdfSample> sample(const Vec3& p) const override;
};

struct AnalyticCylinderField final : SdfField {
    Aabb3 bounds;
    Aabb3 shape_bounds;
    float half_height;
    float radius;

    AnalyticCylinderField(const Aabb3& bounds, const Aabb3& shape_bounds, float half_height, float radius)
        : bounds(bounds), shape_bounds(shape_bounds), half_height(half_height), radius(radius) {}
    SdfResult<float> signed_distance(const Vec3& p) const override;
    SdfResult<SdfSample> sample(const Vec3& p) const override;
};

}  // namespace phys_collision
