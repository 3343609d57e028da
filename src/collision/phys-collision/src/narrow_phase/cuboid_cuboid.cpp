/*
 * Collides two cuboids, four pairs at a time, and produces up to four contacts per pair. A
 * separating-axis search over nine edge pairs and six face normals, done in A's frame, yields the
 * axis of least overlap, which becomes the normal from B toward A. The face of each box that best
 * faces the other is then chosen, and A's face is clipped against B's along that normal.
 * Candidates are stored as 2D coordinates on B's face; their depths are filled in afterwards, and
 * only then can the set be reduced. All positions are relative to A's centre.
 */
#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"

#include <array>
#include <limits>

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kShortAxis = 1.1920929e-7f;
constexpr float kEdgeOnFace = 1e-10f;
constexpr float kParallelEdge = 0.00001f;
constexpr float kMinimumEdgeLength = 0.00001f;
// Lies above every edge tag, whose maximum is 3·(1 + 4 + 16) = 63, so the start and end of one
// edge never share an id.
constexpr uint32_t kEndPointTag = 64;

F32x4 abs_dot(const Vec3x4& a, const Vec3x4& b) {
    return korvane_math::abs(a.x * b.x) + korvane_math::abs(a.y * b.y) + korvane_math::abs(a.z * b.z);
}

// hA·|N| + Σj hB_j·|R_j·N| − |t·N|
F32x4 axis_depth(const Vec3x4& half_a, const Vec3x4& half_b, const RelativePose& pose, const Vec3x4& n) {
    return abs_dot(half_a, n) + half_b.x * korvane_math::abs(korvane_math::dot(pose.rotation.col[0], n)) +
           half_b.y * korvane_math::abs(korvane_math::dot(pose.rotation.col[1], n)) +
           half_b.z * korvane_math::abs(korvane_math::dot(pose.rotation.col[2], n)) -
           korvane_math::abs(korvane_math::dot(pose.offset, n));
}

// A unit axis and its depth; an axis too short to normalise never wins.
AxisDepth scored_axis(const Vec3x4& half_a, const Vec3x4& half_b, const RelativePose& pose, const Vec3x4& raw) {
    const F32x4 length = korvane_math::sqrt(korvane_math::dot(raw, raw));
    const Mask4 usable = length >= kShortAxis;
    const Vec3x4 axis = korvane_math::select(usable, (splat(1.0f) / length) * raw, Vec3x4::zero());
    // A zero axis would score a depth of 0 and beat every overlapping axis, so the depth is
    // replaced too, not just the axis.
    return AxisDepth{axis, select(usable, axis_depth(half_a, half_b, pose, axis), splat(kLargest))};
}

void keep_smaller(AxisDepth& best, const AxisDepth& next) {
    // The comparison is strict, so on a tie the axis tested earlier stays. The order of the tests
    // therefore decides between equal depths.
    const Mask4 smaller = next.depth < best.depth;
    best.axis = korvane_math::select(smaller, next.axis, best.axis);
    best.depth = select(smaller, next.depth, best.depth);
}

U32x4 axis_weight(Mask4 is_x, Mask4 is_y, uint32_t x, uint32_t y, uint32_t z) {
    const U32x4 wx{x, x, x, x}, wy{y, y, y, y}, wz{z, z, z, z};
    return korvane_math::select(is_x, wx, korvane_math::select(is_y, wy, wz));
}

// Weight 1, 4, 16 of local axis 0, 1, 2.
constexpr uint32_t kAxisWeight[3] = {1, 4, 16};

// A box face together with its half extent along the normal and the tag weights of its normal and
// two tangent axes.
struct BoxFace {
    ReferenceFace face;
    F32x4 half_normal;
    U32x4 weight_normal, weight_x, weight_y;
};

// The face of a box whose axis is most aligned with the normal; it looks
// against the normal when toward_normal is false (A toward B), along it when
// true (B toward A).
BoxFace representative_face(const Mat3x4& rotation, const Vec3x4& half, const Vec3x4& centre, const Vec3x4& normal,
                            bool toward_normal) {
    const F32x4 d[3] = {korvane_math::dot(rotation.col[0], normal), korvane_math::dot(rotation.col[1], normal),
                        korvane_math::dot(rotation.col[2], normal)};
    const F32x4 ax = korvane_math::abs(d[0]), ay = korvane_math::abs(d[1]), az = korvane_math::abs(d[2]);
    // Ties go to x, then y, then z, so exactly one axis is chosen in every lane.
    const Mask4 is_x = (ax >= ay) & (ax >= az);
    const Mask4 is_y = ~is_x & (ay >= az);
    const F32x4 along = select(is_x, d[0], select(is_y, d[1], d[2]));
    const Mask4 flip = toward_normal ? along < 0.0f : along > 0.0f;
    const std::array<Vec3x4, 3> columns{rotation.col[0], rotation.col[1], rotation.col[2]};
    const auto tangents = kCuboidCuboidFaces.get_x_y_tangent(columns, is_x, is_y);
    const auto spans = kCuboidCuboidFaces.get_half_span_xyz(half, is_x, is_y);
    Vec3x4 face_normal = korvane_math::select(is_x, columns[0], korvane_math::select(is_y, columns[1], columns[2]));
    face_normal = korvane_math::select(flip, -face_normal, face_normal);
    // The tangent flips along with the normal. Reversing two of the three directions keeps the
    // handedness of the face's frame.
    const Vec3x4 tangent_x = korvane_math::select(flip, -tangents[0], tangents[0]);
    const CuboidFaceInitConfig& config = kCuboidCuboidFaces;
    BoxFace out{
        ReferenceFace{centre + spans[2] * face_normal, face_normal, tangent_x, tangents[1], spans[0], spans[1]},
        spans[2], axis_weight(is_x, is_y, 1, 4, 16),
        axis_weight(is_x, is_y, kAxisWeight[config.axes[0]], kAxisWeight[config.axes[2]], kAxisWeight[config.axes[4]]),
        axis_weight(is_x, is_y, kAxisWeight[config.axes[1]], kAxisWeight[config.axes[3]], kAxisWeight[config.axes[5]])};
    return out;
}

F32x4 max_component(const Vec3x4& v) {
    const F32x4 m = select(v.y > v.x, v.y, v.x);
    return select(v.z > m, v.z, m);
}

}  // namespace

// Tests e, one of B's axes expressed in A's frame, crossed with each of A's axes. Since A's axes
// are the unit vectors, each cross product is just a swap of components with one sign change: n1
// is e × y, n2 is e × x and n3 is e × z. On equal depths n2 beats n1, while n3 must be strictly
// smaller.
AxisDepth edge_cross_shape_a_axis_test(const Vec3x4& half_a, const Vec3x4& half_b, const Vec3x4& e,
                                       const RelativePose& b_in_a) {
    const F32x4 zero = splat(0.0f);
    const AxisDepth n1 = scored_axis(half_a, half_b, b_in_a, Vec3x4{-e.z, zero, e.x});
    const AxisDepth n2 = scored_axis(half_a, half_b, b_in_a, Vec3x4{zero, e.z, -e.y});
    const AxisDepth n3 = scored_axis(half_a, half_b, b_in_a, Vec3x4{e.y, -e.x, zero});
    const Mask4 second = n2.depth <= n1.depth;
    AxisDepth best{korvane_math::select(second, n2.axis, n1.axis), select(second, n2.depth, n1.depth)};
    keep_smaller(best, n3);
    return best;
}

// Returns the axis with the least overlap in A's frame; a negative depth means the boxes are apart
// along it. The sign of the axis is arbitrary and the caller must orient it. Edge pairs are tested
// before faces, so an edge axis is kept when a face axis only equals it.
AxisDepth calculate_separating_axis(const Vec3x4& half_a, const Vec3x4& half_b, const RelativePose& b_in_a) {
    AxisDepth best = edge_cross_shape_a_axis_test(half_a, half_b, b_in_a.rotation.col[0], b_in_a);
    keep_smaller(best, edge_cross_shape_a_axis_test(half_a, half_b, b_in_a.rotation.col[1], b_in_a));
    keep_smaller(best, edge_cross_shape_a_axis_test(half_a, half_b, b_in_a.rotation.col[2], b_in_a));
    const F32x4 ha[3] = {half_a.x, half_a.y, half_a.z};
    const F32x4 t[3] = {b_in_a.offset.x, b_in_a.offset.y, b_in_a.offset.z};
    const Mat3x4& r = b_in_a.rotation;
    for (int i = 0; i < 3; ++i) {
        // Row i of R: component i of each of B's axes.
        const Vec3x4 row{i == 0 ? r.col[0].x : (i == 1 ? r.col[0].y : r.col[0].z),
                         i == 0 ? r.col[1].x : (i == 1 ? r.col[1].y : r.col[1].z),
                         i == 0 ? r.col[2].x : (i == 1 ? r.col[2].y : r.col[2].z)};
        // Along A's own axis i the general overlap formula shrinks to A's half extent, B's extent
        // from row i, and one offset component. These axes are already unit length, so no
        // normalising is needed.
        const F32x4 depth = ha[i] + abs_dot(row, half_b) - korvane_math::abs(t[i]);
        keep_smaller(best, AxisDepth{Vec3x4::broadcast(Vec3::unit(static_cast<size_t>(i))), depth});
    }
    const F32x4 hb[3] = {half_b.x, half_b.y, half_b.z};
    for (int j = 0; j < 3; ++j) {
        const Vec3x4& axis = r.col[j];
        const F32x4 depth = hb[j] + abs_dot(axis, half_a) - korvane_math::abs(korvane_math::dot(b_in_a.offset, axis));
        keep_smaller(best, AxisDepth{axis, depth});
    }
    return best;
}

// Slides a corner of A's face along the contact normal onto the plane of B's face and keeps it
// where it lands inside B's rectangle. inverse_scale must be one over the dot product of the
// contact normal and the face normal, so that s is the exact slide distance.
void add_vertex(const Vec3x4& vertex, ClippingContext& context, U32x4 feature_id, uint32_t lane_count,
                F32x4 inverse_scale, Mask4 lanes) {
    const ReferenceFace& face = context.face;
    const F32x4 s = inverse_scale * korvane_math::dot(vertex - face.centre, face.normal);
    const Vec3x4 p = vertex - s * context.contact_normal - face.centre;
    const F32x4 x = korvane_math::dot(p, face.tangent_x);
    const F32x4 y = korvane_math::dot(p, face.tangent_y);
    const Mask4 inside = lanes & (korvane_math::abs(x) <= face.half_x) & (korvane_math::abs(y) <= face.half_y) &
                         reinterpret_cast<Mask4>(context.candidates.counts < 8u);
    context.candidates.add(CandidateEntry{x, y, F32x4{}, feature_id}, inside, lane_count);
}

// Clips the four edges of B's face against A's face extended along the contact normal, and stores
// the ends of what remains. An edge adds at most two points, so this pass alone never exceeds the
// eight entries.
void edges_of_face_b_clip_face_a(ClippingContext& context, const IncidentFace& incident, const EdgeInfo& edges) {
    const ReferenceFace& face = context.face;
    const Vec3x4& n = context.contact_normal;
    // Normals of the two pairs of planes that hold the sides of A's face and run along n. The two
    // opposite corners of the face give one point on each plane of a pair.
    const Vec3x4 slab_normals[2] = {korvane_math::cross(incident.tangent_x, n),
                                    korvane_math::cross(incident.tangent_y, n)};
    struct Edge {
        Vec3x4 start;      // P0
        Vec3x4 direction;  // d
        F32x4 half;        // h
    };
    // The edges form a closed loop, so each corner of the rectangle is the end of exactly one
    // edge. The rule for adding end points below depends on this.
    const Edge walk[4] = {
        {face.centre - face.half_y * face.tangent_y, face.tangent_x, face.half_x},   // bottom, +x
        {face.centre + face.half_y * face.tangent_y, -face.tangent_x, face.half_x},  // top, −x
        {face.centre - face.half_x * face.tangent_x, -face.tangent_y, face.half_y},  // left, −y
        {face.centre + face.half_x * face.tangent_x, face.tangent_y, face.half_y},   // right, +y
    };
    const F32x4 minimum_length = splat(kMinimumEdgeLength) * edges.length_scale;
    const F32x4 infinity = splat(std::numeric_limits<float>::infinity());
    for (int e = 0; e < 4; ++e) {
        const Edge& edge = walk[e];
        F32x4 s_min = -edge.half;
        F32x4 s_max = edge.half;
        for (const Vec3x4& w : slab_normals) {
            const F32x4 k = korvane_math::dot(w, edge.direction);
            const F32x4 a1 = korvane_math::dot(w, incident.corner_low - edge.start);
            const F32x4 a2 = korvane_math::dot(w, incident.corner_high - edge.start);
            const Mask4 crossing = korvane_math::abs(k) > kParallelEdge;
            const F32x4 s1 = a1 / k;
            const F32x4 s2 = a2 / k;
            // The edge's start point lies between the two planes when the offsets have opposite
            // signs, as with a1 = -1 and a2 = 2. An edge parallel to the planes is then unlimited;
            // otherwise its interval is made empty with reversed infinities.
            const Mask4 between = a1 * a2 <= 0.0f;
            const F32x4 lo = select(crossing, select(s1 < s2, s1, s2), select(between, -infinity, infinity));
            const F32x4 hi = select(crossing, select(s1 < s2, s2, s1), select(between, infinity, -infinity));
            s_min = select(lo > s_min, lo, s_min);
            s_max = select(hi < s_max, hi, s_max);
        }
        // Face coordinates of P(s) along this edge.
        auto coordinates = [&](F32x4 s) -> std::array<F32x4, 2> {
            switch (e) {
                case 0:
                    return {s, -face.half_y};
                case 1:
                    return {-s, face.half_y};
                case 2:
                    return {-face.half_x, -s};
                default:
                    return {face.half_x, s};
            }
        };
        const auto start = coordinates(s_min);
        const auto end = coordinates(s_max);
        // A start point is added only if clipping moved it off the corner, because that corner is
        // already the end of another edge. With half 1 and a remaining interval of -1 to 0.4, only
        // the end at 0.4 is stored. A remainder too short to matter also gives just its end.
        const Mask4 add_start =
            edges.lanes & ((s_max - s_min) > minimum_length) & (korvane_math::abs(s_min) < edge.half);
        const Mask4 add_end = edges.lanes & (korvane_math::abs(s_max) <= edge.half) & (s_max >= s_min);
        context.candidates.add(CandidateEntry{start[0], start[1], F32x4{}, edges.feature_ids[e]}, add_start,
                               edges.lane_count);
        context.candidates.add(CandidateEntry{end[0], end[1], F32x4{}, edges.feature_ids[e] + kEndPointTag}, add_end,
                               edges.lane_count);
    }
}

void PairWideTest<CuboidWide, CuboidWide>::test(const CuboidWide& a, const CuboidWide& b,
                                                const PairWideTestContext& context,
                                                Convex4ContactManifoldWide& manifold) {
    const Mask4 filled = context.filled_lanes();
    const uint32_t lane_count = static_cast<uint32_t>(context.pair_count);
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const Vec3x4& offset_b = *context.offset_b;
    // Pose of B in A's frame, where A becomes axis-aligned and the overlap tests are simplest.
    RelativePose b_in_a{korvane_math::transpose_mul(rotation_a, offset_b), {}};
    for (int j = 0; j < 3; ++j) b_in_a.rotation.col[j] = korvane_math::transpose_mul(rotation_a, rotation_b.col[j]);

    AxisDepth separation = calculate_separating_axis(a.half_extents, b.half_extents, b_in_a);
    // Lanes apart by no more than the margin stay active, so contacts can appear before the boxes
    // touch.
    const Mask4 active = filled & (separation.depth >= -context.margin);
    if (!korvane_math::any(active)) {
        manifold.clear_existence();
        return;
    }
    // The axis is reversed where it points toward B, so the normal points from B toward A.
    const Vec3x4 local_axis = korvane_math::select(korvane_math::dot(separation.axis, b_in_a.offset) > 0.0f,
                                                   -separation.axis, separation.axis);
    const Vec3x4 normal = rotation_a * local_axis;

    const BoxFace face_a = representative_face(rotation_a, a.half_extents, Vec3x4::zero(), normal, false);
    const BoxFace face_b = representative_face(rotation_b, b.half_extents, offset_b, normal, true);
    // The smaller box sets the scale for the minimum edge length and the reduction, so those
    // tolerances follow the size of the boxes.
    const F32x4 scale = korvane_math::min_ignore_nan(max_component(a.half_extents), max_component(b.half_extents));

    const ReferenceFace& fa = face_a.face;
    const Vec3x4 ux = fa.half_x * fa.tangent_x;
    const Vec3x4 vy = fa.half_y * fa.tangent_y;
    const Vec3x4 corners[4] = {fa.centre - ux - vy, fa.centre + ux - vy, fa.centre - ux + vy, fa.centre + ux + vy};
    const U32x4 n = face_a.weight_normal, u = face_a.weight_x, v = face_a.weight_y;
    // Inverting the bits gives very large values, which keeps the corner tags clear of the edge
    // tags, all of which stay below 128.
    const U32x4 corner_tags[4] = {~n, ~(n + v), ~(n + u), ~(n + u + v)};

    Candidates<8> candidates;
    ClippingContext clipping{face_b.face, normal, candidates};
    const U32x4 bn = face_b.weight_normal, bu = face_b.weight_x, bv = face_b.weight_y;
    const EdgeInfo edge_info{
        active,
        scale,
        {2u * bu + bv + 3u * bn, 2u * bu + 3u * bv + 3u * bn, bu + 2u * bv + 3u * bn, 3u * bu + 2u * bv + 3u * bn},
        lane_count};
    edges_of_face_b_clip_face_a(clipping, IncidentFace{fa.tangent_x, fa.tangent_y, corners[0], corners[3]}, edge_info);
    const F32x4 facing = korvane_math::dot(normal, face_b.face.normal);
    // Avoids dividing by zero when B's face is seen edge-on. The huge factor then throws any
    // corner off the face plane far outside the rectangle, where it is rejected.
    const F32x4 inverse_scale = select(korvane_math::abs(facing) <= kEdgeOnFace, splat(kLargest), splat(1.0f) / facing);
    for (int k = 0; k < 4; ++k) add_vertex(corners[k], clipping, corner_tags[k], lane_count, inverse_scale, active);

    // Clears the counts of unused lanes so they cannot lengthen the loops below.
    candidates.counts = korvane_math::select(filled, candidates.counts, U32x4{0, 0, 0, 0});
    uint32_t largest = 0;
    for (int lane = 0; lane < 4; ++lane) largest = std::max(largest, candidates.counts[lane]);
    // Distance along the normal from each candidate (on B's face) to A's face plane.
    const ReferenceFace& fb = face_b.face;
    const F32x4 along = korvane_math::dot(fa.normal, normal);
    const F32x4 per_x = korvane_math::dot(fb.tangent_x, fa.normal) / along;
    const F32x4 per_y = korvane_math::dot(fb.tangent_y, fa.normal) / along;
    // With A's lower face at height -1, B's upper face at -0.8 and the normal pointing up, base is
    // -0.2 and a candidate at the face centre gets depth 0.2.
    const F32x4 base = korvane_math::dot(fa.centre - fb.centre, fa.normal) / along;
    for (uint32_t k = 0; k < largest; ++k) {
        CandidateEntry& entry = candidates.entries[k];
        // The depth is linear in x and y, since both faces are flat. It is positive where B's face
        // has passed A's.
        entry.depth = entry.x * per_x + entry.y * per_y - base;
    }
    const F32x4 minimum_depth = -context.margin;
    uint32_t reduce_count = largest;
    bool found = false;
    // Finds the last entry that is deep enough in at least one lane, so the reduction can skip the
    // tail behind it. If six are stored and the last two are too shallow in every lane, the count
    // becomes 4. If nothing qualifies, it stays at the largest count.
    for (uint32_t k = 8; k >= 2 && !found; --k) {
        if (korvane_math::any(reinterpret_cast<Mask4>(candidates.counts > k - 1) &
                              (candidates.entries[k - 1].depth > minimum_depth))) {
            reduce_count = k;
            found = true;
        }
    }
    if (!found && korvane_math::any(reinterpret_cast<Mask4>(candidates.counts > 0u) &
                                    (candidates.entries[0].depth > minimum_depth))) {
        reduce_count = 1;
    }
    candidates.reduce_by_make_max_area(minimum_depth, scale, manifold.contact_exists, reduce_count, candidates.counts);
    // The reduction has to come first: it sets the existence masks, and the contacts are then read
    // from the first four entries.
    for (int slot = 0; slot < 4; ++slot) {
        const CandidateEntry& entry = candidates.entries[slot];
        // Rebuilds the point on B's face, then moves it by the depth along the normal onto A's
        // face.
        manifold.offset_a[slot] = fb.centre + entry.x * fb.tangent_x + entry.y * fb.tangent_y - entry.depth * normal;
        manifold.depth[slot] = entry.depth;
        manifold.feature_id[slot] = entry.feature_id;
    }
    const F32x4 length_squared = korvane_math::dot(normal, normal);
    const F32x4 inverse_length = splat(1.0f) / korvane_math::sqrt(length_squared);
    // Falls back to the y axis when the length is zero, NaN or too small to invert. NaN fails both
    // comparisons, so it needs no test of its own.
    const Mask4 usable = (length_squared > 0.0f) & (korvane_math::abs(inverse_length) <= splat(kLargest));
    manifold.normal = korvane_math::select(usable, inverse_length * normal, Vec3x4::broadcast(Vec3::unit(1)));
}

}  // namespace phys_collision
