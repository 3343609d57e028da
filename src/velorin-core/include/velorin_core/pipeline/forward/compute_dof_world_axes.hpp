#pragma once
// Stage: The world-frame motion axis of every degree of freedom.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::forward {

struct ComputeDofWorldAxes {
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::forward::ComputeDofWorldAxes";
    static void run(const RunContext& context);
};

}  // namespace velorin_core::pipeline::forward
