#pragma once
// Turns the face-clipping candidates of one lane into at most four contact
// slots: candidates lie in a face frame (x along t1, y along t2 from the
// frame origin); their depth is measured along a depth direction from a
// plane point.

#include <cstdint>
#include <span>

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

inline constexpr std::string_view kCandidatesEmpty = "assertion failed: !self.candidates.is_empty()";

struct FaceCandidate {
    float x;
    float y;
    uint32_t tag;
};

struct FaceFrame {
    Vec3 origin;
    Vec3 tangent1;
    Vec3 tangent2;
};

struct CandidateScalarsReducer {
    std::span<const FaceCandidate> candidates;

    // Writes the lane's slots 0, 1, … through write_slot; drops candidates
    // below depth_bound (one exactly at it, a face touching at the margin, is
    // kept). Orientation and base_offset carry the face frame
    // into world axes relative to A's centre.
    void reduce(Convex4ContactManifoldWide& manifold, int lane, const korvane_math::Quat& orientation,
                const Vec3& base_offset, const Vec3& depth_direction, const Vec3& plane_point, const FaceFrame& frame,
                float size_scale, float depth_bound) const;
};

// Slot k of one lane: offset = base offset + orientation applied to point.
void write_slot_with_candidate_scalar(Convex4ContactManifoldWide& manifold, int lane, int slot,
                                      const korvane_math::Quat& orientation, const Vec3& base_offset, const Vec3& point,
                                      float depth, uint32_t tag);

}  // namespace phys_collision
