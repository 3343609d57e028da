#include "phys_collision/narrow_phase/candidate_scalars_reducer.hpp"

#include <array>
#include <cmath>

namespace phys_collision {
namespace {

inline constexpr std::string_view kSlotOutOfRange = "contact slot out of range";
constexpr size_t kKeptInline = 64;

struct Scored {
    Vec3 point;
    float depth;
    float x;
    float y;
    uint32_t tag;
};

}  // namespace

void write_slot_with_candidate_scalar(Convex4ContactManifoldWide& manifold, int lane, int slot,
                                      const korvane_math::Quat& orientation, const Vec3& base_offset, const Vec3& point,
                                      float depth, uint32_t tag) {
    if (slot < 0 || slot > 3) velor_utils::fatal(kSlotOutOfRange);
    manifold.offset_a[slot].set_lane(lane, base_offset + orientation.rotation_matrix() * point);
    manifold.depth[slot][lane] = depth;
    manifold.feature_id[slot][lane] = tag;
    manifold.contact_exists[slot][lane] = -1;
}

void CandidateScalarsReducer::reduce(Convex4ContactManifoldWide& manifold, int lane,
                                     const korvane_math::Quat& orientation, const Vec3& base_offset,
                                     const Vec3& depth_direction, const Vec3& plane_point, const FaceFrame& frame,
                                     float size_scale, float depth_bound) const {
    if (candidates.empty()) velor_utils::fatal(kCandidatesEmpty);
    // Kept candidates in list order; faces with more vertices than the inline
    // room spill to the heap.
    std::array<Scored, kKeptInline> inline_kept;
    std::vector<Scored> spilled;
    size_t count = 0;
    auto keep = [&](const Scored& s) {
        if (count < kKeptInline) {
            inline_kept[count] = s;
        } else {
            if (spilled.empty()) spilled.assign(inline_kept.begin(), inline_kept.end());
            spilled.push_back(s);
        }
        ++count;
    };
    for (const FaceCandidate& c : candidates) {
        const Vec3 p = frame.origin + c.x * frame.tangent1 + c.y * frame.tangent2;
        const float depth = korvane_math::dot(depth_direction, p - plane_point);
        if (depth <= depth_bound) continue;
        keep(Scored{p, depth, c.x, c.y, c.tag});
    }
    const Scored* kept = spilled.empty() ? inline_kept.data() : spilled.data();
    auto write = [&](int slot, const Scored& s) {
        write_slot_with_candidate_scalar(manifold, lane, slot, orientation, base_offset, s.point, s.depth, s.tag);
    };
    if (count <= 4) {
        for (size_t i = 0; i < count; ++i) write(static_cast<int>(i), kept[i]);
        return;
    }
    // First: the deepest, favouring points off the frame origin by a small
    // fixed direction so that symmetric faces reduce the same way every time.
    size_t first = 0;
    float best_score = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < count; ++i) {
        const Scored& s = kept[i];
        const float bias = s.depth > 0.0f ? std::fabs(0.006f * size_scale * s.x + 0.0051f * size_scale * s.y) : 0.0f;
        const float score = s.depth + bias;
        if (score >= best_score) {
            best_score = score;
            first = i;
        }
    }
    // Second: the farthest from the first; third and fourth: the largest
    // triangle areas on either side of the line through the first two.
    size_t second = first;
    float farthest = -1.0f;
    for (size_t i = 0; i < count; ++i) {
        const float dx = kept[i].x - kept[first].x;
        const float dy = kept[i].y - kept[first].y;
        if (dx * dx + dy * dy > farthest) {
            farthest = dx * dx + dy * dy;
            second = i;
        }
    }
    size_t negative = first;
    size_t positive = first;
    float most_negative = 0.0f;
    float most_positive = 0.0f;
    const Scored& a = kept[first];
    const Scored& b = kept[second];
    for (size_t i = 0; i < count; ++i) {
        const float area = (b.y - a.y) * (kept[i].x - a.x) - (b.x - a.x) * (kept[i].y - a.y);
        if (area < most_negative) {
            most_negative = area;
            negative = i;
        }
        if (area > most_positive) {
            most_positive = area;
            positive = i;
        }
    }
    int slot = 0;
    write(slot++, kept[first]);
    if (second != first) write(slot++, kept[second]);
    if (negative != first) write(slot++, kept[negative]);
    if (positive != first) write(slot++, kept[positive]);
}

}  // namespace phys_collision
