#pragma once
// Wide shapes: the shapes of four pairs at once, lane i belonging to pair i,
// in each shape's local frame (capsule and cylinder axes along y, planes and
// height fields up along +y). Lanes beyond the filled ones hold fixed fill
// values so that no lane computes on garbage.

#include <cstddef>
#include <iterator>
#include <string_view>

#include "korvane_math/wide.hpp"
#include "velor_utils/fatal.hpp"

namespace phys_collision {

using korvane_math::F32x4;
using korvane_math::Mask4;
using korvane_math::U32x4;
using korvane_math::Vec3x4;

inline constexpr std::string_view kTooFewRecords = "wide shape needs one record per filled lane";

struct SphereWide {
    F32x4 radius{};
};

struct CapsuleWide {
    F32x4 half_height{};
    F32x4 radius{};
};

struct CylinderWide {
    F32x4 half_height{};
    F32x4 radius{};
};

struct EllipsoidWide {
    Vec3x4 semi_axes = Vec3x4::zero();
};

struct CuboidWide {
    Vec3x4 half_extents = Vec3x4::zero();

    // Lanes 0 … N − 1 from the half extents of the first N records (through
    // half_extents_of), the remaining lanes zero. Fewer than N records is a
    // broken caller.
    template <size_t N, class Iterator, class HalfExtentsOf>
    static CuboidWide create(Iterator first, Iterator last, HalfExtentsOf&& half_extents_of) {
        static_assert(N >= 1 && N <= 4);
        CuboidWide wide;
        for (int lane = 0; lane < static_cast<int>(N); ++lane, ++first) {
            if (first == last) velor_utils::fatal(kTooFewRecords);
            wide.half_extents.set_lane(lane, half_extents_of(*first));
        }
        return wide;
    }
};

struct SupportPoints {
    Vec3x4 points;
    U32x4 indices;
};

// Vertices of triangles; empty lanes hold a = (1, 0, 0), b = (0, 1, 0), c = (0, 0, 1).
struct TriangleVertices {
    Vec3x4 a = fill_axis(0);
    Vec3x4 b = fill_axis(1);
    Vec3x4 c = fill_axis(2);

    static Vec3x4 fill_axis(size_t axis) { return Vec3x4::broadcast(korvane_math::Vec3::unit(axis)); }

    // Per lane the vertex farthest along the direction (a over b over c on
    // ties, NaN products lose); the index lanes are always 0.
    SupportPoints support_point_local(const Vec3x4& direction) const;
};

// A triangle of a triangle mesh, relative to the mesh owner's position.
struct TriangleWide : TriangleVertices {};
// A height-field cell triangle (the testers treat them by rules of their own),
// with its smooth edges: bit k set where edge k (a→b, b→c, c→a) joins a
// neighbour in nearly the same plane (HeightField::block_smooth_edges).
struct HFieldTriangleWide : TriangleVertices {
    U32x4 smooth_edges{0, 0, 0, 0};
};

// Every lane's plane is y = 0 of its frame with outward normal +y.
struct InfinitePlaneWide {};

}  // namespace phys_collision
