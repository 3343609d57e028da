#pragma once
// The verdict on one convex candidate (a hull or a decomposition part).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velorin_mesh_cooking::toolkit::convex_check {

// The first four share their positions with the hull builder's construct states.
enum class ConvexCheckStatus : uint8_t {
    Success,
    PointCountLessThanFour,
    VolumeTooSmall,
    FaceCountLimitHit,
    EmptyTriangles
};

inline constexpr float kMinimumVolume = 1e-7f;
inline constexpr size_t kMinimumHullPoints = 4;

const char* name(ConvexCheckStatus status);

struct ConvexCheckResult {
    ConvexCheckStatus status;
    std::array<double, 3> bounds_extents;
    std::optional<float> volume;
};

struct CoacdPartIssue {
    size_t part_index;
    size_t vertex_count;
    size_t triangle_count;
    ConvexCheckResult check;
};

// "ConvexCheckResult { status: VolumeTooSmall, bounds_extents: [1.0, 1.0, 0.0], volume: Some(0.0) }"
std::string debug(const ConvexCheckResult& result);
std::string debug(const CoacdPartIssue& issue);

}  // namespace velorin_mesh_cooking::toolkit::convex_check
