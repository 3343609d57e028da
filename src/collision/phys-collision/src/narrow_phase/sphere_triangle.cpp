/*
 * Finds the contact between a sphere and a height field triangle by classifying the triangle's
 * feature nearest to the centre. The nearest point usually gives the normal and depth. Two cases
 * use the face normal instead: a centre that has sunk through the triangle, and an edge or vertex
 * that joins smooth ground. The work is done in the triangle's frame and rotated to world axes at
 * the end.
 */
#include "phys_collision/narrow_phase/sphere_triangle.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

// Floor for denominators, so that zero-length edges and gaps do not divide by zero.
constexpr float kTiny = 1e-20f;
constexpr float kInsideEdgeTolerance = 1e-6f;

U32x4 feature_lanes(TriangleFeature feature) {
    const uint32_t value = static_cast<uint32_t>(feature);
    return U32x4{value, value, value, value};
}

// A NaN fails the comparison and becomes the floor as well.
F32x4 at_least(F32x4 value, float floor) { return select(value > floor, value, splat(floor)); }

// Where the closest feature is an edge, or a vertex between two edges, that
// joins flat ground on the other side, the sphere touches that flat ground:
// its contact takes the face normal, not a sideways one toward the edge.
Mask4 on_smooth_ground(U32x4 feature, U32x4 smooth_edges) {
    // The edges each feature lies on, by TriangleFeature value (the face: none).
    constexpr uint32_t kEdgesOf[7] = {0, 0b101, 0b011, 0b110, 0b001, 0b010, 0b100};
    Mask4 smooth = korvane_math::mask_splat(false);
    for (uint32_t f = 1; f < 7; ++f) {
        const U32x4 edges{kEdgesOf[f], kEdgesOf[f], kEdgesOf[f], kEdgesOf[f]};
        // A vertex needs both its edges smooth: with the bits 0b101, smooth_edges of 0b001 does
        // not match but 0b111 does.
        smooth |= reinterpret_cast<Mask4>(feature == f) & reinterpret_cast<Mask4>((smooth_edges & edges) == edges);
    }
    return smooth;
}

}  // namespace

// Computes the closest point for the face, the three edges and the three vertices, then lets masks
// choose. With a = (0, 0, 0), b = (1, 0, 0), c = (0, 0, 1) and p = (0.5, 0, −1), d1 = 0.5, d3 =
// −0.5 and vc = −1, so edge AB claims the lane with the point (0.5, 0, 0) and a squared distance
// of 1.
PointTriangleFeatureWide classify_point_triangle_feature_wide(const Vec3x4& p, const Vec3x4& a, const Vec3x4& b,
                                                              const Vec3x4& c) {
    using korvane_math::cross;
    using korvane_math::dot;
    const Vec3x4 ab = b - a, ac = c - a;
    const Vec3x4 n = cross(ab, ac);
    const Vec3x4 ap = p - a, bp = p - b, cp = p - c;
    const F32x4 d1 = dot(ab, ap), d2 = dot(ac, ap), d3 = dot(ab, bp), d4 = dot(ac, bp), d5 = dot(ab, cp),
                d6 = dot(ac, cp);
    // Unnormalised barycentric weights of a, b and c; a negative one means p lies beyond the
    // opposite edge.
    const F32x4 va = dot(n, cross(bp, cp)), vb = dot(n, cross(cp, ap)), vc = dot(n, cross(ap, bp));

    // Face by default; each earlier region overrides the later ones.
    const F32x4 t = dot(a - p, n) / at_least(dot(n, n), kTiny);
    PointTriangleFeatureWide out{p + t * n, splat(0.0f), feature_lanes(TriangleFeature::Face)};
    const Vec3x4 face_offset = t * n;
    out.distance_squared = dot(face_offset, face_offset);
    // Later claims overwrite earlier ones, so the order of the calls below is the priority:
    // vertices last, because their regions must win over the edges they end.
    auto claim = [&](Mask4 region, const Vec3x4& closest, TriangleFeature feature) {
        const Vec3x4 gap = p - closest;
        out.closest = korvane_math::select(region, closest, out.closest);
        out.distance_squared = select(region, dot(gap, gap), out.distance_squared);
        out.feature = select(region, feature_lanes(feature), out.feature);
    };
    const Vec3x4 on_ca = a + (d2 / at_least(d2 - d6, kTiny)) * ac;
    claim((vb < 0.0f) & (d2 >= 0.0f) & (d6 < 0.0f), on_ca, TriangleFeature::EdgeCA);
    // The denominator equals |c − b|², just as d2 − d6 is |ac|² and d1 − d3 is |ab|².
    const F32x4 w_bc = (d4 - d3) / at_least((d4 - d3) + (d5 - d6), kTiny);
    claim((va < 0.0f) & (d4 >= d3) & (d5 >= d6), b + w_bc * (c - b), TriangleFeature::EdgeBC);
    const Vec3x4 on_ab = a + (d1 / at_least(d1 - d3, kTiny)) * ab;
    claim((vc < 0.0f) & (d1 >= 0.0f) & (d3 < 0.0f), on_ab, TriangleFeature::EdgeAB);
    claim((d6 >= 0.0f) & (d6 >= d5), c, TriangleFeature::VertexC);
    claim((d3 >= 0.0f) & (d3 >= d4), b, TriangleFeature::VertexB);
    claim((d1 < 0.0f) & (d2 < 0.0f), a, TriangleFeature::VertexA);
    return out;
}

void PairWideTest<SphereWide, HFieldTriangleWide>::test(const SphereWide& sphere, const HFieldTriangleWide& triangle,
                                                        const PairWideTestContext& context,
                                                        Convex4ContactManifoldWide& manifold) {
    using korvane_math::cross;
    using korvane_math::dot;
    const Mask4 filled = context.filled_lanes();
    const Mat3x4 r = korvane_math::rotation_matrix(*context.orientation_b);
    const Vec3x4 p = korvane_math::transpose_mul(r, -*context.offset_b);
    const Vec3x4& a = triangle.a;
    const Vec3x4& b = triangle.b;
    const Vec3x4& c = triangle.c;
    const Vec3x4 front = cross(b - a, c - a);
    // The outward side is opposite to (b − a) × (c − a); reversing the winding would turn the
    // ground upside down.
    const Vec3x4 face_normal = -((splat(1.0f) / at_least(korvane_math::sqrt(dot(front, front)), kTiny)) * front);

    const PointTriangleFeatureWide nearest = classify_point_triangle_feature_wide(p, a, b, c);
    const F32x4 distance = korvane_math::sqrt(nearest.distance_squared);
    // Signed: negative once the centre is below the face.
    const F32x4 height = dot(p - a, face_normal);
    const Mask4 behind = sunk_through(height, sphere.radius);
    // Because face_normal opposes the winding, points within an edge give values at or below zero.
    // The small tolerance keeps a centre exactly over a shared edge from falling between two
    // triangles.
    const Mask4 inside = (dot(face_normal, cross(b - a, p - a)) <= kInsideEdgeTolerance) &
                         (dot(face_normal, cross(c - b, p - b)) <= kInsideEdgeTolerance) &
                         (dot(face_normal, cross(a - c, p - c)) <= kInsideEdgeTolerance);
    const Mask4 buried = behind & inside;

    // A contact with the flat ground around a smooth edge lies under the
    // centre, as the neighbour's face contact does: a vertical push at the
    // edge point would turn the sphere.
    const Mask4 flat_ground = ~buried & on_smooth_ground(nearest.feature, triangle.smooth_edges);
    const Vec3x4 under_centre = p - height * face_normal;
    const Vec3x4 closest = korvane_math::select(flat_ground, under_centre, nearest.closest);
    const U32x4 feature = select(flat_ground, feature_lanes(TriangleFeature::Face), nearest.feature);
    const Vec3x4 away = (splat(1.0f) / at_least(distance, kTiny)) * (p - nearest.closest);
    const Vec3x4 normal_world = r * korvane_math::select(buried | flat_ground, face_normal, away);
    // Measuring from the plane lets depth keep growing below it: radius 0.5 gives 0.2 at height
    // 0.3 and 0.7 at height −0.2. The plain distance would shrink the depth again as the centre
    // sinks.
    const F32x4 depth = select(buried | flat_ground, sphere.radius - height, sphere.radius - distance);
    // Two radii below the centre along the face normal, used in place of the point on the triangle
    // when the sphere is behind.
    const Vec3x4 pushed = r * (p - (splat(2.0f) * sphere.radius) * face_normal) + *context.offset_b;
    const Vec3x4 on_triangle = r * closest + *context.offset_b;

    manifold.normal = normal_world;
    manifold.depth[0] = depth;
    manifold.offset_a[0] = korvane_math::select(behind, pushed, on_triangle);
    manifold.feature_id[0] =
        select(buried, U32x4{kBuriedFeature, kBuriedFeature, kBuriedFeature, kBuriedFeature}, feature);
    // A buried contact is kept without the margin test.
    manifold.contact_exists[0] = buried | (filled & (depth >= -context.margin));
}

}  // namespace phys_collision
