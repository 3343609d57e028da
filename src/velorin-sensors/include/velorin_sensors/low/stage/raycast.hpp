#pragma once
// Stage: the lidar beams due in this step, cast over the worker pool; rate
// lidars collect a scan over several steps and publish it whole.

#include <string_view>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_sensors::low::stage::raycast {

inline constexpr std::string_view kTimestepChanged =
    "model timestep cannot change after building a model with an in-frame-spreading lidar (built with {}, current "
    "{})";
inline constexpr std::string_view kNoLayout = "hz sensor must have accumulating layout";

struct UpdateRaycastSensorStage {
    static constexpr std::string_view kTypePath = "velorin_sensors::low::stage::raycast::UpdateRaycastSensorStage";
    static void run_with_mems(const velorin_core::pipeline::RunContext& context, velor_utils::mem::ObjectPools& pools);
};

}  // namespace velorin_sensors::low::stage::raycast
