#pragma once
// Stage: The constraint islands and mass groups of the step.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::union_ {

struct UnionStage {
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::union::UnionStage";
    static void run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools);
};

}  // namespace velorin_core::pipeline::union_
