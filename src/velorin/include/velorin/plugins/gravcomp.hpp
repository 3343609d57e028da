#pragma once
// Gravity compensation: links with a compensation factor u feel an upward
// force u × their weight at their centre of mass, every step, against the
// world's own gravity, before the mass matrix and bias forces are computed.

#include <string_view>
#include <vector>

#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_hl/compile/plugin.hpp"

namespace velorin::plugins::gravcomp {

// The stage: adds each compensated link's force to its low link's
// accumulated external force.
struct ComputeGravityCompensation {
    static constexpr std::string_view kTypePath = "velorin::plugins::gravcomp::ComputeGravityCompensation";
    static void run(const velorin_core::pipeline::RunContext& context);
};

// Adds the stage to the step graph when any link has a non-zero factor; a
// model without one carries no stage.
struct GravityCompensationPlugin final : velorin_hl::compile::PluginImpl<GravityCompensationPlugin> {
    static constexpr std::string_view kTypePath = "velorin::plugins::gravcomp::GravityCompensationPlugin";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin::plugins::gravcomp
