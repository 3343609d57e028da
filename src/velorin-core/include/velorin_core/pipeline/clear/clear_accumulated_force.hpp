#pragma once
// Stage: Clears the external forces accumulated for the step that just ended.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::clear {

struct ClearAccumulatedForce {
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::clear::ClearAccumulatedForce";
    static void run(const RunContext& context);
};

}  // namespace velorin_core::pipeline::clear
