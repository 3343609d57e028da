/*
 * Declares two components without fields that link the compiled actuator groups to each kind's
 * BuildActuatorForce code; whatever differs between worlds reaches them through the context.
 * Constraint actuators take another path, as unilateral rows pushed by their kind's own constraint
 * plug-in.
 */
#pragma once
// The two plug-ins that hand every target kind's force code its share of the
// step: explicit forces, and implicit damping with its mass groups.

#include <string_view>

#include "velorin_core/pipeline/explicit_force/plugin.hpp"
#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"

namespace velorin_actuator::low::pipeline {

inline constexpr const char kNoRuntimeHandler[] = "No runtime handler found for actuator group {}";

// For joints and tendons this stage covers gain·u + bias − stiffness·length, clamped to the force
// range; the damping·v term is left to BuildImplicitActuatorDamping, so a damped actuator needs
// both.
class BuildExplicitActuatorForces final
    : public velorin_core::anyset::Component<BuildExplicitActuatorForces,
                                             velorin_core::pipeline::explicit_force::ExplicitForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::pipeline::BuildExplicitActuatorForces";
    std::string_view name() const override { return "actuator_explicit_force"; }
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_explicit_forces(velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const override;
};

class BuildImplicitActuatorDamping final
    : public velorin_core::anyset::Component<
          BuildImplicitActuatorDamping, velorin_core::pipeline::implicit_damping_force::ImplicitDampingForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::pipeline::BuildImplicitActuatorDamping";
    std::string_view name() const override { return "actuator_damping"; }
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_implicit_damping_forces(
        velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const override;
    // Damping along a Jacobian that spans several articulations couples their velocities, so such
    // a kind unites them here; a kind acting within one articulation has nothing to unite.
    void build_effective_mass_group(velorin_core::pipeline::union_::UnionContext& context) const override;
};

}  // namespace velorin_actuator::low::pipeline
