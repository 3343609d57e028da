/*
 * Brings dry friction into the solve through the ConstraintPlugin hooks: rows are pushed before
 * it, their impulses read back after it.
 */
#pragma once
// Dry friction (friction loss) of every joint as one unilateral row per dof.

#include <string_view>

#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace velorin_core::pipeline::constraints {

class BuildJointFriction final : public anyset::Component<BuildJointFriction, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::BuildJointFriction";

    std::string_view name() const override { return "joint_friction"; }
    bool is_active(const model::Model& model) const override;
    void build_constraint_island(union_::UnionContext& context) const override;
    // One instance serves all worlds, hence const: per-world results belong in context.data.
    void build_constraints(plugin::ConstraintBuildContext& context) const override;
    // Impulses return in push order, so the active flags must still be those set while building.
    void post_constraint_solved(plugin::ConstraintSolvedContext& context) const override;
};

}  // namespace velorin_core::pipeline::constraints
