#pragma once
// Cuboid against cuboid: the axis of least overlap over fifteen axes, one
// representative face per box, the faces clipped against each other into at
// most eight candidates per lane, reduced to four contacts on A's surface.

#include "phys_collision/narrow_phase/candidates.hpp"
#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

struct AxisDepth {
    Vec3x4 axis;  // unit, sign not oriented
    F32x4 depth;  // overlap along the axis; negative is a gap
};

// B's pose in A's frame: centre t and rotation columns (B's axes in A's frame).
struct RelativePose {
    Vec3x4 offset;
    Mat3x4 rotation;
};

AxisDepth edge_cross_shape_a_axis_test(const Vec3x4& half_a, const Vec3x4& half_b, const Vec3x4& edge,
                                       const RelativePose& b_in_a);
AxisDepth calculate_separating_axis(const Vec3x4& half_a, const Vec3x4& half_b, const RelativePose& b_in_a);

// The face candidates are collected on: centre, plane normal, tangents and half spans.
struct ReferenceFace {
    Vec3x4 centre;
    Vec3x4 normal;
    Vec3x4 tangent_x;
    Vec3x4 tangent_y;
    F32x4 half_x;
    F32x4 half_y;
};

struct ClippingContext {
    const ReferenceFace& face;
    Vec3x4 contact_normal;
    Candidates<8>& candidates;
};

// The other face: its two tangents and two opposite corners.
struct IncidentFace {
    Vec3x4 tangent_x;
    Vec3x4 tangent_y;
    Vec3x4 corner_low;   // −x −y
    Vec3x4 corner_high;  // +x +y
};

struct EdgeInfo {
    Mask4 lanes;
    F32x4 length_scale;
    U32x4 feature_ids[4];  // bottom, top, left, right edge of the reference face
    uint32_t lane_count;
};

// Projects a vertex of the incident face along the contact normal onto the
// reference face (inverse_scale = 1/(normal·m)) and adds it where it lies inside.
void add_vertex(const Vec3x4& vertex, ClippingContext& context, U32x4 feature_id, uint32_t lane_count,
                F32x4 inverse_scale, Mask4 lanes);

// Clips the reference face's four edges by the slabs of the incident face and
// adds the surviving end points.
void edges_of_face_b_clip_face_a(ClippingContext& context, const IncidentFace& incident, const EdgeInfo& edges);

template <>
struct PairWideTest<CuboidWide, CuboidWide> {
    static void test(const CuboidWide& a, const CuboidWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
