#pragma once
// Stage: the force and torque of every active contact from its solved
// impulses, world axes: force = (λ₀ n + Σ λᵢ tᵢ) / dt over the normal and
// sliding rows, the force on collider b's body; torque = Σ λⱼ wⱼ / dt over
// the torsional and rolling rows. Axes without a row add nothing.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_collision::low::force {

struct ComputeContactForces {
    static constexpr std::string_view kTypePath = "velorin_collision::low::force::ComputeContactForces";
    static void run(const velorin_core::pipeline::RunContext& context);
};

}  // namespace velorin_collision::low::force
