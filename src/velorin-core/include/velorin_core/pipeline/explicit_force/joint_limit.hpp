#pragma once
// Joint limits whose force model is a spring, applied as explicit forces.

#include <string_view>

#include "velorin_core/pipeline/explicit_force/plugin.hpp"

namespace velorin_core::pipeline::explicit_force {

class BuildJointPosLimitForces final : public anyset::Component<BuildJointPosLimitForces, ExplicitForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::explicit_force::BuildJointPosLimitForces";

    std::string_view name() const override { return "joint_limit"; }
    bool is_active(const model::Model& model) const override;
    void build_explicit_forces(ExplicitForceContext& context) const override;
};

}  // namespace velorin_core::pipeline::explicit_force
