/*
 * Declares one pipeline stage and three plug-in components through which tendons take part in a
 * step. The stage has to run first, so that the components find lengths and velocities of the
 * current pose. TendonModelBuilder registers the four together, and only for a scene with tendons.
 * None of the types has data members, so what they work on comes from the model or the context
 * passed in.
 */
#pragma once
// The tendons in the step: lengths and velocities once per step, spring and
// stiffness-only limit forces, limit and friction-loss rows, and dampers as
// implicit damping.

#include <string_view>

#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/explicit_force/plugin.hpp"
#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"
#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_tendon::low::plugin {

// After ForwardKinematic; before the explicit-force, damping and constraint builders.
struct UpdateTendonKinematics {
    static constexpr std::string_view kTypePath = "velorin_tendon::low::plugin::UpdateTendonKinematics";
    // Static because the step pipeline takes the stage as a type argument, so no object is made
    // for it.
    static void run(const velorin_core::pipeline::RunContext& context);
};

class BuildTendonSpringForce final
    : public velorin_core::anyset::Component<BuildTendonSpringForce,
                                             velorin_core::pipeline::explicit_force::ExplicitForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_tendon::low::plugin::BuildTendonSpringForce";
    std::string_view name() const override { return "tendon"; }
    // Receives the model alone, so the answer can depend on compiled tendon data but not on the
    // state of a step.
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_explicit_forces(velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const override;
};

class BuildTendonConstraints final
    : public velorin_core::anyset::Component<BuildTendonConstraints,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_tendon::low::plugin::BuildTendonConstraints";
    std::string_view name() const override { return "tendon"; }
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const override;
    void build_constraints(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const override;
    // A const method of a class without fields: whatever is kept of the solution has to go through
    // the context.
    void post_constraint_solved(
        velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const override;
};

class BuildTendonDamper final
    : public velorin_core::anyset::Component<
          BuildTendonDamper, velorin_core::pipeline::implicit_damping_force::ImplicitDampingForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_tendon::low::plugin::BuildTendonDamper";
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_implicit_damping_forces(
        velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const override;
    // Takes the same context type as build_constraint_island of the constraint component, separate
    // from the one that receives the damping.
    void build_effective_mass_group(velorin_core::pipeline::union_::UnionContext& context) const override;
};

}  // namespace velorin_tendon::low::plugin
