#pragma once
// The pair tester contract: four candidate pairs of one pair kind, one per
// lane, go in; each lane gets one manifold of at most four contacts sharing a
// unit normal that points from B toward A. Contact offsets are measured from
// A's centre in world axes; depth is positive for overlap, and a contact
// exists where its depth is at least −margin. Testers are stateless and
// write only the manifold.

#include <concepts>
#include <cstdint>
#include <string_view>

#include "korvane_math/wide.hpp"
#include "phys_collision/shapes/container/shape_container.hpp"
#include "phys_collision/shapes/wide_shapes.hpp"

namespace phys_collision {

using korvane_math::Mat3x4;
using korvane_math::UnitQuat3x4;

inline constexpr std::string_view kPairCountOutOfRange = "pair_count must in range";

struct PairWideTestContext {
    F32x4 margin{};
    uint64_t pair_count = 0;                 // filled lanes, 1 to 4
    const ShapeContainer* shapes = nullptr;  // read by the hull testers only
    const Vec3x4* offset_b = nullptr;        // position of B minus position of A, world axes
    const UnitQuat3x4* orientation_a = nullptr;
    const UnitQuat3x4* orientation_b = nullptr;

    // The filled lanes as a mask; a count that does not fit 32 bits is a broken caller.
    Mask4 filled_lanes() const;
};

struct Convex4ContactManifoldWide {
    Vec3x4 offset_a[4] = {Vec3x4::zero(), Vec3x4::zero(), Vec3x4::zero(), Vec3x4::zero()};
    F32x4 depth[4] = {};
    U32x4 feature_id[4] = {};
    Mask4 contact_exists[4] = {};
    Vec3x4 normal = Vec3x4::broadcast(korvane_math::Vec3::unit(0));

    void clear_existence() {
        for (Mask4& exists : contact_exists) exists = korvane_math::mask_splat(false);
    }
};

// Where a triangle of a triangle tester comes from: a mesh or a height-field cell.
// The testers share their code and differ in the few steps this selects.
enum class TriangleSurface { Mesh, HeightField };

// The two triangle kinds; one tester template serves both, by the surface.
template <class T>
concept TriangleKind = std::same_as<T, TriangleWide> || std::same_as<T, HFieldTriangleWide>;
template <TriangleKind T>
inline constexpr TriangleSurface surface_of =
    std::same_as<T, HFieldTriangleWide> ? TriangleSurface::HeightField : TriangleSurface::Mesh;

// One tester per supported pair of wide shape kinds (A, B).
template <class A, class B>
struct PairWideTest;

}  // namespace phys_collision
