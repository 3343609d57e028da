#pragma once
// Position limits of hinge and slide joints and cone limits of ball joints as unilateral rows.

#include <string_view>

#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace velorin_core::pipeline::constraints {

class BuildJointPosLimitConstraints final : public anyset::Component<BuildJointPosLimitConstraints, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::BuildJointPosLimitConstraints";

    std::string_view name() const override { return "joint_limit"; }
    bool is_active(const model::Model& model) const override;
    void build_constraint_island(union_::UnionContext& context) const override;
    void build_constraints(plugin::ConstraintBuildContext& context) const override;
    void post_constraint_solved(plugin::ConstraintSolvedContext& context) const override;
};

}  // namespace velorin_core::pipeline::constraints
