#pragma once
// Tendon-kind actuators: a low actuator pulls on a tendon. Its length is the
// tendon's length times gear[0]; its force is spread over the tendon's dofs
// by the node weights times gear[0].

#include <span>
#include <string_view>
#include <vector>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_actuator/low/target_kind.hpp"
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

// A tendon's nodes scaled by gear[0], as a row or damping source.
struct ScaledNodes {
    std::span<const velorin_tendon::DofTendonNode> nodes;
    float scale;
    template <class Sink>
    void for_each(Sink&& sink) const {
        for (const velorin_tendon::DofTendonNode& node : nodes) sink(node.dof_vel_index, scale * node.weight);
    }
};

// Tendon targets: a row or force spans the tendon's dofs by the node weights
// times gear[0]; the rows live in TendonActuatorConstraintData.
class TendonTargets {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::tendon::TendonActuatorConstraint";
    static constexpr std::string_view kName = "tendon_actuator";
    static constexpr std::string_view kNoForceRange = tendon::kNoForceRange;
    static model::TargetKind kind();
    static bool is_active(const velorin_core::model::Model& model);
    // A row couples the articulations of the dofs it keeps; a force those of all its dofs.
    static void unite_islands(velorin_core::pipeline::union_::UnionContext& context);
    static void unite_mass_groups(const model::ForceGroup& group,
                                  velorin_core::pipeline::union_::UnionContext& context);
    static std::span<data::RowLambda> rows(velorin_core::data::InstanceState& data);

    TendonTargets(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data);
    float length(uint64_t target, const model::LowActuatorParams& params) const;
    ScaledNodes jacobian(uint64_t target, const model::LowActuatorParams& params) const;

private:
    const velorin_tendon::TendonModel& tendons_;
    const std::vector<float>& lengths_;
};

using TendonActuatorForceBuilder = target_kind::ForceBuilder<TendonTargets>;
using TendonActuatorConstraint = target_kind::ConstraintActuator<TendonTargets>;

}  // namespace velorin_actuator::low::tendon
