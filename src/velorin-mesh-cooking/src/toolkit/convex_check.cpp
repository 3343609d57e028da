/*
 * Formats hull check results as readable text for diagnostics, with a part issue embedding the
 * text of the check result it carries.
 */
#include "velorin_mesh_cooking/toolkit/convex_check.hpp"

#include <fmt/format.h>

#include "velor_utils/format.hpp"

namespace velorin_mesh_cooking::toolkit::convex_check {

const char* name(ConvexCheckStatus status) {
    // The status value is used directly as the index, so these names must follow the enumerator
    // order, and a new status needs its name added at the matching place or the lookup reads a
    // wrong entry or runs past the array.
    static constexpr const char* kNames[] = {"Success", "PointCountLessThanFour", "VolumeTooSmall", "FaceCountLimitHit",
                                             "EmptyTriangles"};
    return kNames[size_t(status)];
}

std::string debug(const ConvexCheckResult& result) {
    using velor_utils::format::debug;
    return fmt::format("ConvexCheckResult {{ status: {}, bounds_extents: [{}, {}, {}], volume: {} }}",
                       name(result.status), debug(result.bounds_extents[0]), debug(result.bounds_extents[1]),
                       debug(result.bounds_extents[2]), debug(result.volume));
}

std::string debug(const CoacdPartIssue& issue) {
    return fmt::format("CoacdPartIssue {{ part_index: {}, vertex_count: {}, triangle_count: {}, check: {} }}",
                       issue.part_index, issue.vertex_count, issue.triangle_count, debug(issue.check));
}

}  // namespace velorin_mesh_cooking::toolkit::convex_check
