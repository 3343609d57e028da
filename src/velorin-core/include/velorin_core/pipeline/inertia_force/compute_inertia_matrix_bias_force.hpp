#pragma once
// Stage: The joint-space mass matrix and the bias forces of the world.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::inertia_force {

struct ComputeInertiaMatrixBiasForce {
    static constexpr std::string_view kTypePath =
        "velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce";
    static void run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools);
};

}  // namespace velorin_core::pipeline::inertia_force
