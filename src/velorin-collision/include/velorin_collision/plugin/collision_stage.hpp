#pragma once
// Stage: the contacts of the world. Colliders are posed from the link
// transforms; the broad phase's pairs and the model's explicit pairs (those
// the attachment rules allow: not on one link, not on the world and a mocap
// frame, not on a parent body and its child) go through the batch
// dispatch, and the world's ContactSet receives every contact point in the
// dispatch's fixed order, then its active contacts and the
// collider-to-contact map. A collider whose shape cannot be built (an
// illegal size) takes part in no pair and is reported once with a warning.
// Disabled contacts or constraints leave the set empty.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_collision::plugin {

inline constexpr std::string_view kLogTarget = "velorin_collision";
inline constexpr std::string_view kUnbuildableShape = "collider {}: shape {} has an illegal size; it gets no contacts";
// The profiler metric of the narrow phase (posing, pair tests), in microseconds.
inline constexpr std::string_view kCollisionDetectorMetric = "collision_detector";

struct CollisionStage {
    static constexpr std::string_view kTypePath = "velorin_collision::plugin::CollisionStage";
    static void run(const velorin_core::pipeline::RunContext& context);
};

}  // namespace velorin_collision::plugin
