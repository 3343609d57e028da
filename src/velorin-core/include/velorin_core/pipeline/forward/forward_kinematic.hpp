#pragma once
// Stage: Link transforms of the world from its generalized positions.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::forward {

struct ForwardKinematic {
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::forward::ForwardKinematic";
    static void run(const RunContext& context);
};

}  // namespace velorin_core::pipeline::forward
