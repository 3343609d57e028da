#pragma once
// Stage: Writes the mass-matrix blocks the step leaves waiting, for graphs whose readers
// want the whole matrix rather than the blocks the solve reads.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::inertia_force {

struct WriteEveryMassBlock {
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::inertia_force::WriteEveryMassBlock";
    static void run(const RunContext& context);
};

}  // namespace velorin_core::pipeline::inertia_force
