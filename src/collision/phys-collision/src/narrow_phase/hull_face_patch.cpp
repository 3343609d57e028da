#include "phys_collision/narrow_phase/hull_face_patch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace phys_collision {
namespace {

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr size_t kPolygonInline = 32;

}  // namespace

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
        if (out.size() >= limit) return;
        out.push(FaceCandidate{korvane_math::dot(tangents.t2, p - r), korvane_math::dot(tangents.t1, p - r), feature});
    };

    // Side planes of the clip polygon, pointing away from it.
    const size_t corners = clip_polygon.size();
    Vec3 centroid = Vec3::zero();
    for (const Vec3& v : clip_polygon) centroid += v;
    centroid = (1.0f / static_cast<float>(corners)) * centroid;
    std::array<Vec3, kPolygonInline> inline_sides;
    std::vector<Vec3> spilled_sides;
    if (corners > kPolygonInline) spilled_sides.resize(corners);
    Vec3* sides = corners > kPolygonInline ? spilled_sides.data() : inline_sides.data();
    std::array<float, kPolygonInline> inline_containment;
    std::vector<float> spilled_containment;
    if (corners > kPolygonInline) spilled_containment.resize(corners);
    float* containment = corners > kPolygonInline ? spilled_containment.data() : inline_containment.data();
    for (size_t k = 0; k < corners; ++k) {
        const Vec3& v = clip_polygon[k];
        const Vec3& before = clip_polygon[(k + corners - 1) % corners];
        Vec3 side = korvane_math::cross(v - before, n);
        if (korvane_math::dot(side, centroid - v) > 0.0f) side = -side;
        sides[k] = side;
        containment[k] = rules.containment_start;
    }

    Vec3 p = hull.point(face.back().index());
    uint32_t p_index = face.back().index();
    for (const VertexRef& ref : face) {
        const Vec3 q = hull.point(ref.index());
        const uint32_t q_index = ref.index();
        const Vec3 edge = q - p;
        const Vec3 outward = korvane_math::cross(edge, n);
        for (size_t k = 0; k < corners; ++k) {
            containment[k] = std::max(containment[k], korvane_math::dot(clip_polygon[k] - p, outward));
        }
        float t_min = -kLargest;
        float t_max = kLargest;
        bool empty = false;
        for (size_t k = 0; k < corners; ++k) {
            const float h = korvane_math::dot(edge, sides[k]);
            const float g = korvane_math::dot(clip_polygon[k] - p, sides[k]);
            if (h < 0.0f) {
                t_min = std::max(t_min, g / h);
            } else if (h > 0.0f) {
                t_max = std::min(t_max, g / h);
            } else if (g < 0.0f) {
                empty = true;
            }
        }
        if (!empty) {
            if (rules.snap > 0.0f && -rules.snap < t_max && t_max < 0.0f) t_max = 0.0f;
            if (rules.snap > 0.0f && 1.0f < t_min && t_min < 1.0f + rules.snap) t_min = 1.0f;
            const float t_hi = std::min(t_max, 1.0f);
            const float t_lo = std::max(t_min, 0.0f);
            const uint32_t edge_bits = (p_index ^ q_index) << 8;
            if (t_hi >= t_lo) {
                add(p + t_hi * edge, q_index + edge_bits);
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
        if (!(containment[k] <= rules.containment_inside)) continue;
        const Vec3& corner = clip_polygon[k];
        const float delta = korvane_math::dot(face_normal, corner - r) / facing;
        add(corner - delta * n, corner_features[k]);
    }
}

}  // namespace phys_collision
