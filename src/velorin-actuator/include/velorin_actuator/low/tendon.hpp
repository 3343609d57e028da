#pragma once
// Tendon-kind actuators: a low actuator pulls on a tendon. Its length is the
// tendon's length times gear[0]; its force is spread over the tendon's dofs
// by the node weights times gear[0].

#include <string_view>
#include <vector>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace velorin_actuator::low::tendon {

inline constexpr std::string_view kNoForceRange = "Unilateral tendon actuator must have force range";

// Present whenever a tendon actuator was compiled: every world gets the row
// multipliers of the tendon kind's constraint actuators.
class TendonActuatorSupportModule final : public velorin_core::plugin::ModuleImpl<TendonActuatorSupportModule> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::tendon::TendonActuatorSupportModule";
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override;
};

class TendonActuatorConstraintData final : public velorin_core::data::DataImpl<TendonActuatorConstraintData> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::tendon::TendonActuatorConstraintData";
    std::vector<data::RowLambda> rows;  // one per tendon-kind constraint actuator
};

class TendonActuatorForceBuilder final : public model::BuildActuatorForce {
public:
    void build_implicit_damping_forces(
        const model::ForceGroup& group,
        velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const override;
    void build_explicit_forces(const model::ForceGroup& group,
                               velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const override;
    void build_effective_mass_group(const model::ForceGroup& group,
                                    velorin_core::pipeline::union_::UnionContext& context) const override;
};

class TendonActuatorConstraint final
    : public velorin_core::anyset::Component<TendonActuatorConstraint,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::tendon::TendonActuatorConstraint";
    std::string_view name() const override { return "tendon_actuator"; }
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const override;
    void build_constraints(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const override;
    void post_constraint_solved(
        velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const override;
};

}  // namespace velorin_actuator::low::tendon
