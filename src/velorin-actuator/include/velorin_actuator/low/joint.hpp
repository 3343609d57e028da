#pragma once
// Joint-kind actuators: a low actuator drives one low joint (hinge, slide,
// ball or a floating base's translation), weighted by its gear.

#include <span>
#include <string_view>

#include "velorin_actuator/low/model.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace velorin_actuator::low::joint {

inline constexpr std::string_view kNoForceRange = "Unilateral joint actuator must have force range";

// The actuator length gear·q; a ball joint's q is its rotation vector, the
// same for a quaternion and its negation.
float get_actuator_pos_vel(const velorin_core::model::joint::Joint& joint, const model::LowActuatorParams& params,
                           std::span<const float> positions);

class JointActuatorForceBuilder final : public model::BuildActuatorForce {
public:
    void build_implicit_damping_forces(
        const model::ForceGroup& group,
        velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const override;
    void build_explicit_forces(const model::ForceGroup& group,
                               velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const override;
    // A joint actuator acts inside one articulation.
    void build_effective_mass_group(const model::ForceGroup& group,
                                    velorin_core::pipeline::union_::UnionContext& context) const override;
};

// Constraint actuators (a force range with damping or implicit stiffness) as
// unilateral rows bounded by the force range times dt.
class JointActuatorConstraint final
    : public velorin_core::anyset::Component<JointActuatorConstraint,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::joint::JointActuatorConstraint";
    std::string_view name() const override { return "joint_actuator"; }
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const override;
    void build_constraints(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const override;
    void post_constraint_solved(
        velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const override;
};

}  // namespace velorin_actuator::low::joint
