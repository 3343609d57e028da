/*
 * Checks joint coordinates against the joint layout, either for a complete vector or for a leading
 * part of one. Ball joints are the ones whose values are inspected: their four coordinates must
 * form a unit quaternion. An error comes back as text, and the first one found ends the check.
 */
#include "velorin_core/model/joint.hpp"

#include <cmath>

#include <fmt/format.h>

#include "velor_utils/format.hpp"

namespace velorin_core::model::joint {

namespace {

std::optional<std::string> invalid_ball(const Joint& joint, std::span<const float> positions) {
    if (joint.type != JointType::R3) return std::nullopt;
    // Callers must have checked that all four coordinates are inside the span.
    const std::span<const float> q = positions.subspan(joint.dof_pos_index, 4);
    const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A NaN or infinite component makes the norm non-finite, so this catches it too. A norm of
    // 1.00005 passes and 1.001 does not.
    if (!std::isfinite(norm) || std::fabs(norm - 1.0f) > 1e-4f) {
        return fmt::format(kInvalidBallDofPos, joint.dof_pos_index, velor_utils::format::debug(q));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> JointSet::valid_dof_pos(std::span<const float> positions) const {
    for (const Joint& joint : joints) {
        if (joint.dof_pos_index + joint.coordinate_count() > positions.size()) {
            return fmt::format(kDofPosTooShort, positions.size(), joint.dof_pos_index + joint.coordinate_count());
        }
        if (std::optional<std::string> invalid = invalid_ball(joint, positions)) return invalid;
    }
    return std::nullopt;
}

std::optional<std::string> JointSet::valid_dof_pos_prefix(std::span<const float> prefix) const {
    for (const Joint& joint : joints) {
        // Joints wholly past the prefix are not given yet, so they are skipped.
        if (joint.dof_pos_index >= prefix.size()) continue;
        if (joint.dof_pos_index + joint.coordinate_count() > prefix.size()) {
            // Other joints may be cut, but part of a quaternion cannot be judged: a ball at index
            // 3 needs 7 values, so a prefix of 5 is refused.
            if (joint.type != JointType::R3) continue;
            return fmt::format(kDofPosCutsQuaternion, prefix.size(), joint.dof_pos_index);
        }
        if (std::optional<std::string> invalid = invalid_ball(joint, prefix)) return invalid;
    }
    return std::nullopt;
}

}  // namespace velorin_core::model::joint
