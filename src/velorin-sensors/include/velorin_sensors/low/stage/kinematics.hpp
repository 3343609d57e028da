#pragma once
// Stage: sensor-frame poses and velocities as the batches need them, then
// every batch of the kinematics stage. Runs right after forward kinematics.

#include <string_view>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_sensors::low::stage::kinematics {

struct UpdateKinematicsSensorStage {
    static constexpr std::string_view kTypePath =
        "velorin_sensors::low::stage::kinematics::UpdateKinematicsSensorStage";
    static void run_with_mems(const velorin_core::pipeline::RunContext& context, velor_utils::mem::ObjectPools& pools);
};

}  // namespace velorin_sensors::low::stage::kinematics
