/*
 * Cuts a list of face candidates down to at most four contacts in one lane of a wide manifold.
 * reduce computes each candidate's depth from its plane coordinates, drops those below the bound
 * and, if more than four remain, picks a deep one, the one farthest from it and one on either side
 * of the line between them. write_slot_with_candidate_scalar then stores each choice. Slots
 * without a contact are left untouched, so their contact_exists flags must have been cleared
 * beforehand.
 */
#include "phys_collision/narrow_phase/candidate_scalars_reducer.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace phys_collision {
namespace {

inline constexpr std::string_view kSlotOutOfRange = "contact slot out of range";
constexpr size_t kKeptInline = 64;

struct Scored {
    float depth;
    float x;
    float y;
    uint32_t tag;
};

}  // namespace

void write_slot_with_candidate_scalar(Convex4ContactManifoldWide& manifold, int lane, int slot,
                                      const korvane_math::Quat& orientation, const Vec3& base_offset, const Vec3& point,
                                      float depth, uint32_t tag) {
    if (slot < 0 || slot > 3 || lane < 0 || lane > 3) velor_utils::fatal(kSlotOutOfRange);
    // Rotation by q = (v, w): P + w·t + v × t with t = 2·(v × P).
    const Vec3 axis{{orientation.x, orientation.y, orientation.z}};
    const Vec3 t = 2.0f * korvane_math::cross(axis, point);
    const Vec3 rotated = point + orientation.w * t + korvane_math::cross(axis, t);
    manifold.offset_a[slot].set_lane(lane, rotated + base_offset);
    manifold.depth[slot][lane] = depth;
    manifold.feature_id[slot][lane] = tag;
    // -1 sets all bits of the lane, which is how a true lane looks in a mask.
    manifold.contact_exists[slot][lane] = -1;
}

void CandidateScalarsReducer::reduce(Convex4ContactManifoldWide& manifold, int lane,
                                     const korvane_math::Quat& orientation, const Vec3& base_offset,
                                     const Vec3& depth_direction, const Vec3& plane_point, const FaceFrame& frame,
                                     float size_scale, float depth_bound) const {
    if (candidates.empty()) velor_utils::fatal(kCandidatesEmpty);
    // Depth pass with stable compaction; faces with more vertices than the
    // inline room spill to the heap.
    std::array<Scored, kKeptInline> inline_kept;
    std::vector<Scored> spilled;
    size_t count = 0;
    // Depth is linear over the face plane, so three dot products up front replace a full point per
    // candidate.
    const float c0 = korvane_math::dot(depth_direction, frame.origin - plane_point);
    const float cx = korvane_math::dot(depth_direction, frame.tangent1);
    const float cy = korvane_math::dot(depth_direction, frame.tangent2);
    for (const FaceCandidate& c : candidates) {
        const float depth = c0 + cx * c.x + cy * c.y;
        if (depth < depth_bound) continue;
        const Scored kept{depth, c.x, c.y, c.tag};
        if (count < kKeptInline) {
            inline_kept[count] = kept;
        } else {
            // On the 65th kept entry the 64 inline ones are copied first, so that spilled holds
            // the whole list in order from then on.
            if (spilled.empty()) spilled.assign(inline_kept.begin(), inline_kept.end());
            spilled.push_back(kept);
        }
        ++count;
    }
    // Taken after the loop because a growing vector moves its storage.
    Scored* kept = spilled.empty() ? inline_kept.data() : spilled.data();
    auto write = [&](int slot, const Scored& s) {
        const Vec3 point = frame.origin + s.x * frame.tangent1 + s.y * frame.tangent2;
        write_slot_with_candidate_scalar(manifold, lane, slot, orientation, base_offset, point, s.depth, s.tag);
    };
    if (count <= 4) {
        for (size_t i = 0; i < count; ++i) write(static_cast<int>(i), kept[i]);
        return;
    }
    // Takes entry i out by moving the last entry into its place.
    auto take = [&](size_t i) {
        const Scored taken = kept[i];
        kept[i] = kept[--count];
        return taken;
    };
    // Slot 0: the deepest, with a bias toward extreme points; later entries win ties.
    size_t first = 0;
    float best_score = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < count; ++i) {
        const Scored& s = kept[i];
        // With size_scale 1, depth 0.100 at (1, 0) scores 0.106 and beats depth 0.103 at the
        // centre. Candidates that do not penetrate get no such bonus.
        const float score =
            s.depth > 0.0f ? s.depth + std::fabs(0.01f * size_scale * (0.6f * s.x + 0.51f * s.y)) : s.depth;
        if (score >= best_score) {
            best_score = score;
            first = i;
        }
    }
    const Scored p0 = take(first);
    write(0, p0);
    // Slot 1: the farthest in the face plane; later entries win ties.
    size_t second = 0;
    float d2 = -1.0f;
    for (size_t i = 0; i < count; ++i) {
        const float dx = kept[i].x - p0.x;
        const float dy = kept[i].y - p0.y;
        if (dx * dx + dy * dy >= d2) {
            d2 = dx * dx + dy * dy;
            second = i;
        }
    }
    // Everything left lies within a thousandth of size_scale of the first contact, so one contact
    // is enough.
    if (d2 < size_scale * size_scale * 0.000001f) return;
    const Scored p1 = take(second);
    write(1, p1);
    // Slots 2 and 3: the largest triangles on either side of the line p0 p1.
    size_t lowest = 0, highest = 0;
    float area_min = 0.0f, area_max = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        // Twice the signed area. With p0 = (0, 0) and p1 = (2, 0), the point (1, 1) gives -2 and
        // (1, -1) gives 2, so the sign tells the side.
        float area = (p1.y - p0.y) * (kept[i].x - p0.x) - (p1.x - p0.x) * (kept[i].y - p0.y);
        // Separated points count for a quarter, so that penetrating ones are preferred.
        if (kept[i].depth < 0.0f) area *= 0.25f;
        if (area < area_min) {
            area_min = area;
            lowest = i;
        }
        if (area > area_max) {
            area_max = area;
            highest = i;
        }
    }
    // Twice the area is length times height, so a point must stand off the line by more than a
    // thousandth of its length. Either slot may stay empty; the zero defaults of lowest and
    // highest are then not used.
    const float threshold = d2 * d2 * 0.000001f;
    if (area_min * area_min > threshold) write(2, kept[lowest]);
    if (area_max * area_max > threshold) write(3, kept[highest]);
}

}  // namespace phys_collision
