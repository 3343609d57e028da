#pragma once
// Stage: Constraint assembly: the rows of every constraint plug-in, copied into the island systems.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::constraints {

struct BuildConstraints {
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::BuildConstraints";
    static void run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools);
};

}  // namespace velorin_core::pipeline::constraints
