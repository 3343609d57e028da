#pragma once
// Tendon-kind actuators: a low actuator pulls on a tendon. Its length is the
// tendon's length times gear[0]; its force is spread over the tendon's dofs
// by the node weights times gear[0].

#include <span>
#include <string_view>
#include <vector>

#include "velorin_actuator/low/constraint_actuator.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_tendon/model.hpp"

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

// A tendon's nodes scaled by gear[0], as a row or damping source.
struct ScaledNodes {
    std::span<const velorin_tendon::DofTendonNode> nodes;
    float scale;
    template <class Sink>
    void for_each(Sink&& sink) const {
        for (const velorin_tendon::DofTendonNode& node : nodes) sink(node.dof_vel_index, scale * node.weight);
    }
};

// The rows of tendon-kind constraint actuators: kept in
// TendonActuatorConstraintData, each spanning the tendon's dofs.
class TendonRows {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::tendon::TendonActuatorConstraint";
    static constexpr std::string_view kName = "tendon_actuator";
    static constexpr std::string_view kNoForceRange = tendon::kNoForceRange;
    static model::TargetKind kind();
    static bool is_active(const velorin_core::model::Model& model);
    // A row couples the articulations of the dofs it keeps.
    static void unite_islands(velorin_core::pipeline::union_::UnionContext& context);
    static std::span<data::RowLambda> rows(velorin_core::data::InstanceState& data);

    explicit TendonRows(const velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context);
    float length(uint64_t target, const model::LowActuatorParams& params) const;
    ScaledNodes jacobian(uint64_t target, const model::LowActuatorParams& params) const;

private:
    const velorin_tendon::TendonModel& tendons_;
    const std::vector<float>& lengths_;
};

using TendonActuatorConstraint = constraint_actuator::ConstraintActuator<TendonRows>;

}  // namespace velorin_actuator::low::tendon
