#pragma once
// Stage: Generalized forces known before the solve, from the explicit-force plug-ins.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::explicit_force {

struct BuildExplicitForce {
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::explicit_force::BuildExplicitForce";
    static void run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools);
};

}  // namespace velorin_core::pipeline::explicit_force
