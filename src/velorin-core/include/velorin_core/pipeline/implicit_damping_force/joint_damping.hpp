#pragma once
// Joint damping as implicit damping terms, one per dof of a damped joint.

#include <string_view>

#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"

namespace velorin_core::pipeline::implicit_damping_force {

class BuildJointDamping final : public anyset::Component<BuildJointDamping, ImplicitDampingForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::implicit_damping_force::BuildJointDamping";

    std::string_view name() const override { return "joint_damping"; }
    bool is_active(const model::Model& model) const override;
    void build_implicit_damping_forces(ImplicitDampingForceContext& context) const override;
    void build_effective_mass_group(union_::UnionContext& context) const override;
};

}  // namespace velorin_core::pipeline::implicit_damping_force
