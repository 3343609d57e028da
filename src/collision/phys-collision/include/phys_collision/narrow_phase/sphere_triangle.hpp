#pragma once
// Closest features of triangles to points, four at once, and the sphere
// against height-field triangle tester: a sphere whose centre has sunk through
// the face (sunk_through.hpp) while projecting into it is pushed out along
// the face normal (feature 256).

#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_collision/narrow_phase/sunk_through.hpp"

namespace phys_collision {

enum class TriangleFeature : uint32_t {
    Face = 0,
    VertexA = 1,
    VertexB = 2,
    VertexC = 3,
    EdgeAB = 4,
    EdgeBC = 5,
    EdgeCA = 6
};

struct PointTriangleFeatureWide {
    Vec3x4 closest;
    F32x4 distance_squared;
    U32x4 feature;  // TriangleFeature values
};

PointTriangleFeatureWide classify_point_triangle_feature_wide(const Vec3x4& point, const Vec3x4& a, const Vec3x4& b,
                                                              const Vec3x4& c);

template <>
struct PairWideTest<SphereWide, HFieldTriangleWide> {
    // Slot 0 only; slots 1 to 3 are left as they are.
    static void test(const SphereWide& a, const HFieldTriangleWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
