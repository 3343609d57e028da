#pragma once
// The constraint-actuator plug-in of a target kind: one unilateral row per
// constraint actuator of the kind, its impulse bounded by the force range
// times dt, warm-started from the row's multiplier of the last step.
//
// A kind supplies (as Rows) its identity, where a world keeps its rows, the
// articulations a row couples, and, bound to one world's step, the actuator
// length and the Jacobian of a target:
//
//     static constexpr std::string_view kTypePath, kName, kNoForceRange;
//     static model::TargetKind kind();
//     static bool is_active(const Model&);
//     static void unite_islands(UnionContext&);
//     static std::span<data::RowLambda> rows(InstanceState&);
//     explicit Rows(const ConstraintBuildContext&);
//     float length(uint64_t target, const LowActuatorParams&) const;
//     <Jacobian source> jacobian(uint64_t target, const LowActuatorParams&) const;

#include <algorithm>
#include <span>
#include <string_view>

#include "velor_utils/fatal.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/force_law.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace velorin_actuator::low::constraint_actuator {

template <class Rows>
class ConstraintActuator final
    : public velorin_core::anyset::Component<ConstraintActuator<Rows>,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = Rows::kTypePath;

    std::string_view name() const override { return Rows::kName; }
    bool is_active(const velorin_core::model::Model& model) const override { return Rows::is_active(model); }
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const override {
        Rows::unite_islands(context);
    }

    void build_constraints(
        velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const override {
        const auto& low = context.model.get<model::LowActuatorModel>();
        const model::ActuatorGroup* group = low.group(Rows::kind());
        if (group == nullptr) return;
        const std::span<data::RowLambda> rows = Rows::rows(context.data);
        const auto& params = model::params_of(context.model, context.data).params;
        const auto& actuators = context.data.get<data::ActuatorData>();
        const Rows targets(context);
        const size_t count = std::min(group->constraint_actuators.size(), rows.size());
        for (size_t j = 0; j < count; ++j) {
            const uint64_t e = group->constraint_actuators[j];
            data::RowLambda& row = rows[j];
            row.active = false;
            const model::LowActuatorEntry& entry = low.entries.at(e);
            const model::LowActuatorParams& p = params.at(e);
            if (!p.force_range) velor_utils::fatal(Rows::kNoForceRange);
            const float u = force_law::actuator_input(p, actuators, entry.actuator);
            const auto row_params =
                force_law::bounded_row(p, entry.implicit_stiffness, u, targets.length(entry.target, p), context.dt);
            row.active = context.unilateral.push(targets.jacobian(entry.target, p), row_params, row.lambda).pushed;
            if (!row.active) row.lambda = 0.0f;
        }
    }

    void post_constraint_solved(
        velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const override {
        force_law::store_solved(Rows::rows(context.data), context.unilateral_lambdas, context.unilateral_row_map,
                                context.unilateral_rows);
    }
};

}  // namespace velorin_actuator::low::constraint_actuator
