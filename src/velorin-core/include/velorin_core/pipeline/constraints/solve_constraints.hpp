#pragma once
// Stage: The island solve, then integration of the generalized positions.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::constraints {

struct SolveConstraints {
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::SolveConstraints";
    static void run(const RunContext& context);
};

}  // namespace velorin_core::pipeline::constraints
