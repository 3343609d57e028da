/*
 * Builds the contact candidates between a hull face and a convex clip polygon, seen along the
 * contact normal n. The hull face's edges are clipped against the polygon's sides first; the
 * polygon's corners that lie over the face follow, slid along n onto its plane. While the edges
 * are walked, the same loop gathers how far each corner lies outside them, so the corner pass has
 * to come last. Candidates are stored as 2D coordinates from the face's last vertex, and callers
 * must rebuild points with that same origin and tangent order.
 */
#include "phys_collision/narrow_phase/hull_face_patch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace phys_collision {
namespace {

using korvane_math::F32x4;
using korvane_math::Mask4;
using korvane_math::Vec3x4;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr size_t kGroupsInline = 8;  // a clip polygon of 32 corners

}  // namespace

// Builds two unit tangents perpendicular to f without a square root; f must be unit length. Taking
// sign from f[2] keeps the divisor at least 1 in size: f = (0,0,−1) gives a divisor of −2, t1 =
// (1,0,0) and t2 = (0,−1,0), where a fixed sign of +1 would divide by zero.
HullFaceTangents hull_face_tangents(const Vec3& f) {
    const float sign = f[2] >= 0.0f ? 1.0f : -1.0f;
    const float a = -1.0f / (sign + f[2]);
    const float b = f[0] * f[1] * a;
    return HullFaceTangents{Vec3{{1.0f + sign * f[0] * f[0] * a, sign * b, -sign * f[0]}},
                            Vec3{{b, sign + f[1] * f[1] * a, -f[1]}}};
}

void collect_face_patch(const ConvexHull& hull, std::span<const VertexRef> face, const Vec3& face_normal,
                        std::span<const Vec3> clip_polygon, std::span<const uint32_t> corner_features,
                        std::span<const size_t> corner_order, const Vec3& n, size_t limit, const PatchRules& rules,
                        CandidateList& out) {
    if (face.empty()) velor_utils::fatal(kFaceNeedsThreeRefs);
    const HullFaceTangents tangents = hull_face_tangents(face_normal);
    const Vec3 r = hull.point(face.back().index());
    auto add = [&](const Vec3& p, uint32_t feature) {
        // Candidates past the limit are dropped silently, so those added first win: edge points
        // before corners, and corners in corner_order.
        if (out.size() >= limit) return;
        // The t2 coordinate comes first; a FaceFrame built for these candidates has to list t2
        // before t1.
        out.push(FaceCandidate{korvane_math::dot(tangents.t2, p - r), korvane_math::dot(tangents.t1, p - r), feature});
    };

    // Side planes of the clip polygon, pointing away from it, with its corners four to a group:
    // each hull edge is clipped against four sides at once. Lanes past the corner count have no
    // side (zero), which clips nothing.
    const size_t corners = clip_polygon.size();
    Vec3 centroid = Vec3::zero();
    for (const Vec3& v : clip_polygon) centroid += v;
    centroid = (1.0f / static_cast<float>(corners)) * centroid;
    // Rounded up: 5 corners take 2 groups, 32 take 8, and 33 take 9, which spills to the heap.
    const size_t groups = (corners + 3) / 4;
    std::array<Vec3x4, kGroupsInline> inline_corners, inline_sides;
    std::array<F32x4, kGroupsInline> inline_containment;
    std::vector<Vec3x4> spilled_corners, spilled_sides;
    std::vector<F32x4> spilled_containment;
    const bool spill = groups > kGroupsInline;
    if (spill) {
        spilled_corners.resize(groups);
        spilled_sides.resize(groups);
        spilled_containment.resize(groups);
    }
    Vec3x4* corner = spill ? spilled_corners.data() : inline_corners.data();
    Vec3x4* sides = spill ? spilled_sides.data() : inline_sides.data();
    F32x4* containment = spill ? spilled_containment.data() : inline_containment.data();
    for (size_t g = 0; g < groups; ++g) {
        corner[g] = Vec3x4::zero();
        sides[g] = Vec3x4::zero();
        containment[g] = korvane_math::splat(rules.containment_start);
    }
    for (size_t k = 0; k < corners; ++k) {
        const Vec3& v = clip_polygon[k];
        const Vec3& before = clip_polygon[(k + corners - 1) % corners];
        Vec3 side = korvane_math::cross(v - before, n);
        // Flipping by the centroid makes the side point outward whichever way the polygon winds.
        if (korvane_math::dot(side, centroid - v) > 0.0f) side = -side;
        corner[k / 4].set_lane(static_cast<int>(k % 4), v);
        sides[k / 4].set_lane(static_cast<int>(k % 4), side);
    }

    // Starting from the last vertex makes the first edge the one that closes the face.
    Vec3 p = hull.point(face.back().index());
    uint32_t p_index = face.back().index();
    for (const VertexRef& ref : face) {
        const Vec3 q = hull.point(ref.index());
        const uint32_t q_index = ref.index();
        const Vec3 edge = q - p;
        const Vec3x4 from = Vec3x4::broadcast(p);
        const Vec3x4 along = Vec3x4::broadcast(edge);
        const Vec3x4 outward = Vec3x4::broadcast(korvane_math::cross(edge, n));
        F32x4 lower = korvane_math::splat(-kLargest);
        F32x4 upper = korvane_math::splat(kLargest);
        Mask4 cut{};
        for (size_t g = 0; g < groups; ++g) {
            const Vec3x4 to_corner = corner[g] - from;
            const F32x4 reach = korvane_math::dot(to_corner, outward);
            // Keeps the largest reach over the hull's edges; positive means the corner is outside
            // at least one of them.
            containment[g] = korvane_math::select(containment[g] < reach, reach, containment[g]);
            const F32x4 h = korvane_math::dot(along, sides[g]);
            const F32x4 distance = korvane_math::dot(to_corner, sides[g]);
            // The edge is p + t · edge. A side it leaves through (h > 0) bounds t from above, one
            // it enters through (h < 0) from below. From x = 0 to x = 4 against a side at x = 1,
            // distance 1 over h 4 gives t = 0.25. A zero h makes t meaningless, but both selects
            // then ignore it.
            const F32x4 t = distance / h;
            lower = korvane_math::select((h < 0.0f) & (lower < t), t, lower);
            upper = korvane_math::select((h > 0.0f) & (t < upper), t, upper);
            // An edge parallel to a side cannot cross it, so starting outside rules out the whole
            // edge.
            cut |= ~(h < 0.0f) & ~(h > 0.0f) & (distance < 0.0f);
        }
        float t_min = lower[0], t_max = upper[0];
        for (int lane = 1; lane < 4; ++lane) {
            t_min = std::max(t_min, lower[lane]);
            t_max = std::min(t_max, upper[lane]);
        }
        if (!korvane_math::any(cut)) {
            // Snap is measured in t. With 0.02, an edge whose upper bound is −0.01 still yields
            // its start point instead of missing the polygon.
            if (rules.snap > 0.0f && -rules.snap < t_max && t_max < 0.0f) t_max = 0.0f;
            if (rules.snap > 0.0f && 1.0f < t_min && t_min < 1.0f + rules.snap) t_min = 1.0f;
            const float t_hi = std::min(t_max, 1.0f);
            const float t_lo = std::max(t_min, 0.0f);
            // The XOR is the same in either direction of travel, and the shift keeps it above
            // vertex indices under 256. For p = 2 and q = 3 the bits are 256, so the high end gets
            // 259.
            const uint32_t edge_bits = (p_index ^ q_index) << 8;
            if (t_hi >= t_lo) {
                add(p + t_hi * edge, q_index + edge_bits);
                // A low end at t = 0 is vertex p itself, which the preceding edge already offers
                // as its high end, so it is not added twice.
                const bool second =
                    rules.snap > 0.0f ? (t_lo > 0.0f && t_lo < t_hi + rules.snap) : (t_hi > t_lo && t_lo > 0.0f);
                if (second) add(p + t_lo * edge, (rules.low_end_takes_own_index ? p_index : q_index) + edge_bits);
            }
        }
        p = q;
        p_index = q_index;
    }

    // Corners of the clip polygon over the hull face, projected onto its plane along n.
    const float facing = std::clamp(korvane_math::dot(face_normal, n), -1.0f, 1.0f);
    for (size_t k : corner_order) {
        // Written as a negated <= so that a NaN containment rejects the corner.
        if (!(containment[k / 4][k % 4] <= rules.containment_inside)) continue;
        const Vec3& corner = clip_polygon[k];
        // Dividing by facing turns height above the plane into distance along n: 0.1 above at
        // facing 0.5 gives a slide of 0.2. Facing must not be near zero, so callers handle edge-on
        // faces beforehand.
        const float delta = korvane_math::dot(face_normal, corner - r) / facing;
        add(corner - delta * n, corner_features[k]);
    }
}

}  // namespace phys_collision
