/*
 * Declares a stateless plug-in that an ExplicitForcePluginSet can hold; is_active judges from the
 * model whether it takes part in a step.
 */
#pragma once
// Joint spring forces towards each spring's target position.

#include <string_view>

#include "velorin_core/pipeline/explicit_force/plugin.hpp"

namespace velorin_core::pipeline::explicit_force {

class BuildJointSpringForces final : public anyset::Component<BuildJointSpringForces, ExplicitForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::explicit_force::BuildJointSpringForces";

    // Keys the report entries, and differs from the type's name.
    std::string_view name() const override { return "joint_spring_damper"; }
    bool is_active(const model::Model& model) const override;
    // Const and without fields, so results leave through the context's per-dof spans.
    void build_explicit_forces(ExplicitForceContext& context) const override;
};

}  // namespace velorin_core::pipeline::explicit_force
