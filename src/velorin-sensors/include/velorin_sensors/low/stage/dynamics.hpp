#pragma once
// Stage: link accelerations by inverse dynamics when a batch needs them, then
// every batch of the dynamics stage. Runs after the contact forces of the solve.

#include <string_view>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_sensors::low::stage::dynamics {

struct UpdateDynamicsSensorStage {
    static constexpr std::string_view kTypePath = "velorin_sensors::low::stage::dynamics::UpdateDynamicsSensorStage";
    static void run_with_mems(const velorin_core::pipeline::RunContext& context, velor_utils::mem::ObjectPools& pools);
};

}  // namespace velorin_sensors::low::stage::dynamics
