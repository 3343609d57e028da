#pragma once
// Pair tests the batch dispatch computes itself, four pairs at once: sphere
// against sphere, capsule, box and mesh triangle, and sphere, capsule and
// ellipsoid against an infinite plane. A is the batch's first shape; the
// normal points from B toward A; contacts lie on A (the mesh-triangle test
// puts them on the triangle) and exist where depth > −margin (≥ for the
// mesh triangle, and against a plane within kPlaneTouchTolerance of A's
// size, so that a body set exactly onto a plane touches it). Swapped lanes are turned back to the caller's order by
// turn_back_swapped, as tester results are.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

// Up to two slots per lane (two only for capsule against plane).
struct ClosedFormResult {
    Vec3x4 offset[2] = {Vec3x4::zero(), Vec3x4::zero()};
    F32x4 depth[2] = {};
    U32x4 feature[2] = {};
    Mask4 exists[2] = {};
    Vec3x4 normal = Vec3x4::zero();
    int slots = 1;
};

// The gathered lane values the tests read.
struct ClosedFormLanes {
    Vec3x4 offset_b;  // position of B minus position of A, world axes
    UnitQuat3x4 orientation_a;
    UnitQuat3x4 orientation_b;
    F32x4 margin;
};

ClosedFormResult sphere_sphere(F32x4 radius_a, F32x4 radius_b, const ClosedFormLanes& lanes);
ClosedFormResult sphere_capsule(F32x4 radius_a, const CapsuleWide& b, const ClosedFormLanes& lanes);
ClosedFormResult sphere_plane(F32x4 radius, const ClosedFormLanes& lanes);
ClosedFormResult capsule_plane(const CapsuleWide& a, const ClosedFormLanes& lanes);
ClosedFormResult ellipsoid_plane(const EllipsoidWide& a, const ClosedFormLanes& lanes);
ClosedFormResult sphere_cuboid(F32x4 radius, const CuboidWide& b, const ClosedFormLanes& lanes);
ClosedFormResult sphere_mesh_triangle(F32x4 radius, const TriangleWide& b, const ClosedFormLanes& lanes);

// For swapped lanes: each slot's offset becomes offset + depth·normal − P,
// the normal and P are negated; depths, features and masks stay.
void turn_back_swapped(Vec3x4* offsets, const F32x4* depths, int slots, Vec3x4& normal, Vec3x4& offset_b,
                       Mask4 swapped);

}  // namespace phys_collision
