#pragma once
// Options and outcomes of hull construction.

#include <cstdint>
#include <string_view>

namespace qchull {

struct QuickHullConfig {
    double distance_tolerance;  // visibility tolerance; base of the merge tolerance
    double unused_tolerance;    // kept for layout compatibility; read by nothing
    double coplanar_tolerance;  // least distance of the fourth simplex point from the first three
    double outside_tolerance;   // least distance at which a point counts as outside a face
    uint32_t max_faces;
    bool auto_tolerance;         // replace the three tolerances by ones computed from the points
    bool validate;               // accepted for compatibility; no caller sets it
    bool shift_to_local_origin;  // front end: express the hull about its box centre

    // What every caller in the system passes.
    static constexpr QuickHullConfig standard() {
        constexpr double kTolerance = 2.220446049250313e-13;
        return QuickHullConfig{kTolerance, kTolerance, kTolerance, kTolerance, 8191, true, false, false};
    }
};

enum class ConvexHullConstructState : uint8_t {
    Success,
    PointCountLessThanFour,  // fewer than four distinct points: the thin box hull
    VolumeTooSmall,          // coincident, collinear or coplanar points: the thin box hull
    FaceCountLimitHit,       // stopped at the face limit: a hull that misses points
    InvalidResolution,
    InvalidHeightsLength,
    InvalidCellSize,
};

std::string_view name(ConvexHullConstructState state);

enum class ConvexHullConstructError : uint8_t {
    Degenerate,  // quickhull produced no hull at all
};

}  // namespace qchull
