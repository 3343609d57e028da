#pragma once
// The force code and the constraint-actuator plug-in of a target kind whose
// actuators have a length and a Jacobian (joints, tendons). Force actuators
// apply gain·u + bias − stiffness·length, clamped to the force range, through
// the Jacobian, plus implicit damping along it; constraint actuators are one
// unilateral row each along the Jacobian, its impulse bounded by the force
// range times dt and warm-started from the row's multiplier of the last step.
//
// A kind supplies Targets:
//
//     static constexpr std::string_view kTypePath, kName, kNoForceRange;  // of the constraint plug-in
//     static model::TargetKind kind();
//     static bool is_active(const Model&);                      // the constraint plug-in's
//     static void unite_islands(UnionContext&);                  // articulations the rows couple
//     static void unite_mass_groups(const ForceGroup&, UnionContext&);
//     static std::span<data::RowLambda> rows(InstanceState&);   // where a world keeps the rows
//     Targets(const Model&, const InstanceState&);              // bound to one world's step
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
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"

namespace velorin_actuator::low::target_kind {

template <class Targets>
class ForceBuilder final : public model::BuildActuatorForce {
public:
    void build_explicit_forces(const model::ForceGroup& group,
                               velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const override {
        const auto& params = model::params_of(context.model, context.data).params;
        const auto& actuators = context.data.get<data::ActuatorData>();
        const Targets targets(context.model, context.data);
        for (const uint64_t e : group.actuators) {
            const model::LowActuatorEntry& entry = group.entries[e];
            const model::LowActuatorParams& p = params.at(e);
            const float u = force_law::actuator_input(p, actuators, entry.actuator);
            float f = u * p.gain + p.bias;
            // Without stiffness (motors) the length's term is a zero, which changes at most the sign
            // of a zero force: the dof forces, sums from +0, come out the same either way.
            if (p.stiffness != 0.0f) f -= targets.length(entry.target, p) * p.stiffness;
            if (p.force_range) f = force_law::clamp_to(f, *p.force_range);
            targets.jacobian(entry.target, p).for_each([&](uint64_t dof, float weight) {
                velorin_core::pipeline::explicit_force::add_to_dof(context.forces, dof, f * weight);
            });
        }
    }

    void build_implicit_damping_forces(
        const model::ForceGroup& group,
        velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const override {
        const auto& params = model::params_of(context.model, context.data).params;
        const float dt = context.model.get<velorin_core::model::Options>().timestep;
        const Targets targets(context.model, context.data);
        for (const uint64_t e : group.actuators) {
            const model::LowActuatorEntry& entry = group.entries[e];
            const model::LowActuatorParams& p = params.at(e);
            const float c = force_law::implicit_damping_coefficient(p, entry.implicit_stiffness, dt);
            if (c == 0.0f) continue;
            context.builder.add(targets.jacobian(entry.target, p), c);
        }
    }

    void build_effective_mass_group(const model::ForceGroup& group,
                                    velorin_core::pipeline::union_::UnionContext& context) const override {
        Targets::unite_mass_groups(group, context);
    }
};

template <class Targets>
class ConstraintActuator final
    : public velorin_core::anyset::Component<ConstraintActuator<Targets>,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = Targets::kTypePath;

    std::string_view name() const override { return Targets::kName; }
    bool is_active(const velorin_core::model::Model& model) const override { return Targets::is_active(model); }
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const override {
        Targets::unite_islands(context);
    }

    void build_constraints(
        velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const override {
        const auto& low = context.model.get<model::LowActuatorModel>();
        const model::ActuatorGroup* group = low.group(Targets::kind());
        if (group == nullptr) return;
        const std::span<data::RowLambda> rows = Targets::rows(context.data);
        const auto& params = model::params_of(context.model, context.data).params;
        const auto& actuators = context.data.get<data::ActuatorData>();
        const Targets targets(context.model, context.data);
        const size_t count = std::min(group->constraint_actuators.size(), rows.size());
        for (size_t j = 0; j < count; ++j) {
            const uint64_t e = group->constraint_actuators[j];
            data::RowLambda& row = rows[j];
            row.active = false;
            const model::LowActuatorEntry& entry = low.entries.at(e);
            const model::LowActuatorParams& p = params.at(e);
            if (!p.force_range) velor_utils::fatal(Targets::kNoForceRange);
            const float u = force_law::actuator_input(p, actuators, entry.actuator);
            const auto row_params =
                force_law::bounded_row(p, entry.implicit_stiffness, u, targets.length(entry.target, p), context.dt);
            row.active = context.unilateral.push(targets.jacobian(entry.target, p), row_params, row.lambda).pushed;
            if (!row.active) row.lambda = 0.0f;
        }
    }

    void post_constraint_solved(
        velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const override {
        force_law::store_solved(Targets::rows(context.data), context.unilateral_lambdas, context.unilateral_row_map,
                                context.unilateral_rows);
    }
};

}  // namespace velorin_actuator::low::target_kind
