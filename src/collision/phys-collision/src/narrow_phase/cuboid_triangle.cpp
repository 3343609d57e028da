#include "phys_collision/narrow_phase/cuboid_triangle.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"

#include <limits>

#include "phys_collision/narrow_phase/sphere_triangle.hpp"

namespace phys_collision {
namespace {

using lanes::all_lanes;
using lanes::maximum;
using lanes::minimum;
using lanes::normalized;

using korvane_math::cross;
using korvane_math::dot;
using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kThird = 0.33333334f;
constexpr float kShortAxis = 0.0000001f;
constexpr float kEdgeOnFace = 1e-10f;
constexpr float kParallelEdge = 1e-15f;
constexpr float kMinimumPiece = 0.00001f;
constexpr float kOneSided = -0.01f;
constexpr float kStrayNormal = 0.5f;  // cos 60°
constexpr float kInsideEdge = 1e-6f;
constexpr uint32_t kEdgeFeature = 4;

F32x4 half_width(const Vec3x4& half, const Vec3x4& n) {
    return half.x * korvane_math::abs(n.x) + half.y * korvane_math::abs(n.y) + half.z * korvane_math::abs(n.z);
}
F32x4 component(const Vec3x4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

void keep_smaller(SatAxis& best, const SatAxis& next) {
    const Mask4 smaller = next.depth < best.depth;
    best.depth = select(smaller, next.depth, best.depth);
    best.axis = korvane_math::select(smaller, next.axis, best.axis);
}

}  // namespace

SatAxis cuboid_face_normal_sat_test(const Vec3x4& half, const TriangleRecord& t) {
    SatAxis best{};
    for (int i = 0; i < 3; ++i) {
        const F32x4 p0 = component(t.vertex[0], i), p1 = component(t.vertex[1], i), p2 = component(t.vertex[2], i);
        const F32x4 h = component(half, i);
        const F32x4 depth = minimum(h - minimum(minimum(p0, p1), p2), h + maximum(maximum(p0, p1), p2));
        Vec3x4 axis = Vec3x4::zero();
        const F32x4 sign = select(component(t.centroid, i) < 0.0f, splat(1.0f), splat(-1.0f));
        (i == 0 ? axis.x : (i == 1 ? axis.y : axis.z)) = sign;
        if (i == 0) {
            best = SatAxis{depth, axis};
        } else {
            keep_smaller(best, SatAxis{depth, axis});
        }
    }
    return best;
}

SatAxis cross_product_sat_test(const Vec3x4& half, const TriangleRecord& t) {
    SatAxis best{splat(kLargest), Vec3x4::zero()};
    for (int e = 0; e < 3; ++e) {
        for (size_t i = 0; i < 3; ++i) {
            const Vec3x4 raw = cross(Vec3x4::broadcast(Vec3::unit(i)), t.edge[e]);
            const F32x4 length = korvane_math::sqrt(dot(raw, raw));
            const Mask4 usable = length >= kShortAxis;
            Vec3x4 axis = (splat(1.0f) / length) * raw;
            axis = korvane_math::select(dot(axis, t.centroid) > 0.0f, -axis, axis);
            const F32x4 r = half_width(half, axis);
            const F32x4 p0 = dot(axis, t.vertex[0]), p1 = dot(axis, t.vertex[1]), p2 = dot(axis, t.vertex[2]);
            const F32x4 depth = minimum(r - minimum(minimum(p0, p1), p2), r + maximum(maximum(p0, p1), p2));
            keep_smaller(best, SatAxis{select(usable, depth, splat(kLargest)), axis});
        }
    }
    return best;
}

CuboidFace compute_cuboid_face(const Vec3x4& half, const Vec3x4& d) {
    const F32x4 ax = korvane_math::abs(d.x), ay = korvane_math::abs(d.y), az = korvane_math::abs(d.z);
    const Mask4 is_x = (ax > ay) & (ax > az);
    const Mask4 is_y = ~is_x & (ay > az);
    const Mask4 is_z = ~is_x & ~is_y;
    const F32x4 one = splat(1.0f), zero = splat(0.0f);
    const F32x4 along = select(is_x, d.x, select(is_y, d.y, d.z));
    const F32x4 sign = select(along < 0.0f, one, -one);
    CuboidFace face;
    face.normal = Vec3x4{select(is_x, sign, zero), select(is_y, sign, zero), select(is_z, sign, zero)};
    // x face: (z, y); y face: (x, z); z face: (x, y).
    face.tangent_x = Vec3x4{select(is_x, zero, one), zero, select(is_x, one, zero)};
    face.tangent_y = Vec3x4{zero, select(is_y, zero, one), select(is_y, one, zero)};
    const F32x4 span_x = select(is_x, half.z, half.x);
    const F32x4 span_y = select(is_y, half.z, half.y);
    const F32x4 span_n = select(is_x, half.x, select(is_y, half.y, half.z));
    face.centre = span_n * face.normal;
    const Vec3x4 gx = span_x * face.tangent_x, gy = span_y * face.tangent_y;
    face.corners[0] = face.centre - gx - gy;
    face.corners[1] = face.centre - gx + gy;
    face.corners[2] = face.centre + gx - gy;
    face.corners[3] = face.centre + gx + gy;
    face.base = select(
        is_x, all_lanes(0),
        select(is_y, select(d.y < 0.0f, all_lanes(1), all_lanes(0)), select(d.z < 0.0f, all_lanes(2), all_lanes(0))));
    face.weight_x = select(is_x, all_lanes(2), all_lanes(0));
    face.weight_y = select(is_x, all_lanes(1), select(is_y, all_lanes(2), all_lanes(1)));
    return face;
}

void add_cuboid_vertices(const CuboidFace& face, const TriangleRecord& t, const Vec3x4& d, F32x4 normal_dot,
                         Mask4 lanes, uint32_t lane_count, Candidates<6>& candidates) {
    const F32x4 k = select(korvane_math::abs(normal_dot) > kEdgeOnFace, splat(1.0f) / normal_dot, splat(kLargest));
    const U32x4 ids[4] = {face.base, face.base + face.weight_y, face.base + face.weight_x,
                          face.base + face.weight_x + face.weight_y};
    for (int c = 0; c < 4; ++c) {
        const Vec3x4& q = face.corners[c];
        const Vec3x4 projected = q - (k * dot(t.normal, q - t.vertex[0])) * d;
        Mask4 inside = lanes;
        for (int e = 0; e < 3; ++e) inside &= dot(projected - t.vertex[e], cross(t.edge[e], t.normal)) >= 0.0f;
        const Vec3x4 offset = projected - t.centroid;
        candidates.add(CandidateEntry{dot(offset, t.tangent_x), dot(offset, t.tangent_y), F32x4{}, ids[c]}, inside,
                       lane_count);
    }
}

void clip_triangle_edges_against_face(const TriangleRecord& t, const CuboidFace& face, const Vec3x4& d, Mask4 lanes,
                                      uint32_t lane_count, Candidates<6>& candidates) {
    const Vec3x4 slabs[2] = {cross(face.tangent_x, d), cross(face.tangent_y, d)};
    const F32x4 infinity = splat(std::numeric_limits<float>::infinity());
    for (int i = 0; i < 3; ++i) {
        F32x4 t_min = -infinity;
        F32x4 t_max = infinity;
        for (const Vec3x4& w : slabs) {
            const F32x4 k = dot(w, t.edge[i]);
            const F32x4 a1 = dot(w, face.corners[0] - t.vertex[i]);
            const F32x4 a2 = dot(w, face.corners[3] - t.vertex[i]);
            const Mask4 crossing = korvane_math::abs(k) > kParallelEdge;
            const F32x4 s1 = a1 / k, s2 = a2 / k;
            const Mask4 between = a1 * a2 <= 0.0f;
            const F32x4 lo = select(crossing, minimum(s1, s2), select(between, -infinity, infinity));
            const F32x4 hi = select(crossing, maximum(s1, s2), select(between, infinity, -infinity));
            t_min = maximum(t_min, lo);
            t_max = minimum(t_max, hi);
        }
        t_max = minimum(t_max, splat(1.0f));
        const U32x4 id = all_lanes(kEdgeFeature + static_cast<uint32_t>(i));
        auto entry = [&](F32x4 s) {
            const Vec3x4 offset = t.vertex[i] + s * t.edge[i] - t.centroid;
            return CandidateEntry{dot(offset, t.tangent_x), dot(offset, t.tangent_y), F32x4{}, id};
        };
        const Mask4 room_start = reinterpret_cast<Mask4>(candidates.counts < 6u);
        const Mask4 start = lanes & room_start & (t_min > 0.0f) & (t_min < 1.0f) & ((t_max - t_min) >= kMinimumPiece);
        candidates.add(entry(t_min), start, lane_count);
        const Mask4 room_end = reinterpret_cast<Mask4>(candidates.counts < 6u);
        const Mask4 end = lanes & room_end & (t_max >= t_min) & (t_max >= 0.0f) & (t_max <= 1.0f);
        candidates.add(entry(t_max), end, lane_count);
    }
}

template <TriangleKind Triangle>
void PairWideTest<CuboidWide, Triangle>::test(const CuboidWide& cuboid, const Triangle& triangle,
                                              const PairWideTestContext& context,
                                              Convex4ContactManifoldWide& manifold) {
    const Mask4 filled = context.filled_lanes();
    const uint32_t lane_count = static_cast<uint32_t>(context.pair_count);
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    Mat3x4 relative;
    for (int j = 0; j < 3; ++j) relative.col[j] = korvane_math::transpose_mul(rotation_a, rotation_b.col[j]);
    const Vec3x4 offset = korvane_math::transpose_mul(rotation_a, *context.offset_b);
    TriangleRecord t;
    t.vertex[0] = offset + relative * triangle.a;
    t.vertex[1] = offset + relative * triangle.b;
    t.vertex[2] = offset + relative * triangle.c;
    for (int e = 0; e < 3; ++e) t.edge[e] = t.vertex[(e + 1) % 3] - t.vertex[e];
    t.normal = normalized(cross(t.vertex[2] - t.vertex[0], t.vertex[1] - t.vertex[0]));
    t.centroid = splat(kThird) * (t.vertex[0] + t.vertex[1] + t.vertex[2]);
    t.tangent_x = normalized(t.edge[0]);
    t.tangent_y = cross(t.tangent_x, t.normal);
    const Vec3x4& half = cuboid.half_extents;

    const SatAxis edges = cross_product_sat_test(half, t);
    const SatAxis faces = cuboid_face_normal_sat_test(half, t);
    const F32x4 along_normal = dot(t.centroid, t.normal);
    const F32x4 reach = half_width(half, t.normal);
    const F32x4 normal_depth = reach - korvane_math::abs(along_normal);
    Mask4 behind{}, over{};
    Vec3x4 normal_axis;
    if constexpr (kind == TriangleSurface::Mesh) {
        normal_axis = korvane_math::select(along_normal > 0.0f, -t.normal, t.normal);
    } else {
        behind = sunk_through(-along_normal, reach);
        over = korvane_math::mask_splat(true);
        for (int e = 0; e < 3; ++e) over &= dot(t.normal, cross(t.edge[e], -t.vertex[e])) <= kInsideEdge;
        normal_axis = korvane_math::select(behind, -t.normal, t.normal);
    }
    const Mask4 face_wins = edges.depth > faces.depth;
    const F32x4 d_ef = select(face_wins, faces.depth, edges.depth);
    Vec3x4 axis = korvane_math::select(face_wins, faces.axis, edges.axis);
    const Mask4 normal_wins = d_ef > normal_depth;
    axis = korvane_math::select(normal_wins, normal_axis, axis);
    F32x4 depth = minimum(d_ef, normal_depth);

    Mask4 active;
    Mask4 sunken{};
    if constexpr (kind == TriangleSurface::Mesh) {
        active = filled & (depth >= -context.margin) & (dot(t.normal, axis) >= kOneSided);
    } else {
        // The ground is solid under the face: an axis more than 60° from its
        // normal (a thin plate's own face, pointing down through the ground)
        // would push the cuboid further in; the face normal holds there, as
        // for a cuboid sunk through, which is pushed out on its support polygon.
        sunken = behind & over;
        const Mask4 stray = dot(t.normal, axis) < kStrayNormal;
        axis = korvane_math::select(sunken | stray, t.normal, axis);
        depth = select(sunken | stray, reach + along_normal, depth);
        // The cuboid reaches the triangle's plane, or comes within the margin of it.
        active = filled & (along_normal + reach > -context.margin) & (over | ~behind) & (depth >= -context.margin);
    }
    if (!korvane_math::any(active)) {
        manifold.clear_existence();
        return;
    }

    const CuboidFace face = compute_cuboid_face(half, axis);
    Candidates<6> candidates;
    add_cuboid_vertices(face, t, axis, dot(t.normal, axis), active, lane_count, candidates);
    clip_triangle_edges_against_face(t, face, axis, active, lane_count, candidates);
    const F32x4 minimum_depth = -context.margin;
    const uint32_t reduce_count = candidates.calculate_depths_and_get_max_count(
        face.normal, face.centre - t.centroid, t.tangent_x, t.tangent_y, axis, lane_count, minimum_depth);
    const F32x4 size = maximum(maximum(half.x, half.y), half.z);
    candidates.reduce_by_make_max_area(minimum_depth, size, manifold.contact_exists, reduce_count, candidates.counts);
    for (int slot = 0; slot < 4; ++slot) {
        const CandidateEntry& entry = candidates.entries[slot];
        manifold.offset_a[slot] = rotation_a * (t.centroid + entry.x * t.tangent_x + entry.y * t.tangent_y);
        manifold.depth[slot] = entry.depth;
        manifold.feature_id[slot] = entry.feature_id;
    }
    const Vec3x4 world = rotation_a * axis;
    const F32x4 length_squared = dot(world, world);
    const F32x4 inverse = splat(1.0f) / korvane_math::sqrt(length_squared);
    const Mask4 usable = (length_squared > 0.0f) & (korvane_math::abs(inverse) <= splat(kLargest));
    manifold.normal = korvane_math::select(usable, inverse * world, Vec3x4::broadcast(Vec3::unit(1)));

    if constexpr (kind == TriangleSurface::HeightField) {
        // A sunken cuboid whose face clips to nothing here still gets out: one
        // point below its centre, as deep as its deepest point.
        Mask4 none = sunken;
        for (int slot = 0; slot < 4; ++slot) none &= ~manifold.contact_exists[slot];
        if (korvane_math::any(none)) {
            const Vec3x4 pushed = (splat(2.0f) * reach) * -(rotation_a * t.normal);
            manifold.offset_a[0] = korvane_math::select(none, pushed, manifold.offset_a[0]);
            manifold.depth[0] = select(none, reach + along_normal, manifold.depth[0]);
            manifold.feature_id[0] = select(none, all_lanes(kBuriedFeature), manifold.feature_id[0]);
            manifold.contact_exists[0] |= none;
        }
    }
}

template struct PairWideTest<CuboidWide, TriangleWide>;
template struct PairWideTest<CuboidWide, HFieldTriangleWide>;

}  // namespace phys_collision
