#pragma once
// Stage: Damping terms that the solver treats implicitly, filed by mass group.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::implicit_damping_force {

struct BuildImplicitDampingForce {
    static constexpr std::string_view kTypePath =
        "velorin_core::pipeline::implicit_damping_force::BuildImplicitDampingForce";
    static void run(const RunContext& context);
};

}  // namespace velorin_core::pipeline::implicit_damping_force
