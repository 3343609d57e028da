/*
 * Connects a model's actuator groups to the stages that gather explicit forces, implicit damping
 * and effective mass groups. Each of these stages walks the groups in the same way, finds the
 * force code registered for the group's target kind and hands it the group together with the
 * stage's context.
 */
#include "velorin_actuator/low/pipeline.hpp"

#include <fmt/format.h>

#include "velor_log/log.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"

namespace velorin_actuator::low::pipeline {

namespace {

using model::LowActuatorModel;

constexpr std::string_view kLogTarget = "velorin_actuator::low::pipeline";

// Calls visit(force code, force group) for every group, in group order; a
// group without force code goes to missing(kind).
template <class Visit, class Missing>
void for_each_group(const LowActuatorModel& low, Visit&& visit, Missing&& missing) {
    for (const auto& [kind, group] : low.groups) {
        const model::BuildActuatorForce* code = low.force_builder(kind);
        if (code == nullptr) {
            missing(kind);
            // One kind without force code does not keep the remaining groups from being visited.
            continue;
        }
        // The constraint actuators are left out: their force comes from solver rows and would
        // otherwise be counted twice.
        visit(*code, model::ForceGroup{group.force_actuators, low.entries});
    }
}

// The kind is a pointer used as a key, so the message shows an address.
void warn_missing(model::TargetKind kind) { velor_log::warn(kLogTarget, kNoRuntimeHandler, fmt::ptr(kind)); }

}  // namespace

bool BuildExplicitActuatorForces::is_active(const velorin_core::model::Model& model) const {
    return model.get<LowActuatorModel>().acts();
}

// A group without force code is passed over silently here, whereas the two damping methods below
// log a warning for it.
void BuildExplicitActuatorForces::build_explicit_forces(
    velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const {
    for_each_group(
        context.model.get<LowActuatorModel>(),
        [&](const model::BuildActuatorForce& code, const model::ForceGroup& group) {
            code.build_explicit_forces(group, context);
        },
        [](model::TargetKind) {});
}

bool BuildImplicitActuatorDamping::is_active(const velorin_core::model::Model& model) const {
    return model.get<LowActuatorModel>().acts();
}

void BuildImplicitActuatorDamping::build_implicit_damping_forces(
    velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const {
    for_each_group(
        context.model.get<LowActuatorModel>(),
        [&](const model::BuildActuatorForce& code, const model::ForceGroup& group) {
            code.build_implicit_damping_forces(group, context);
        },
        warn_missing);
}

// Covers the same groups as build_implicit_damping_forces, so force code that adds damping between
// articulations can also join their mass groups.
void BuildImplicitActuatorDamping::build_effective_mass_group(
    velorin_core::pipeline::union_::UnionContext& context) const {
    for_each_group(
        context.model.get<LowActuatorModel>(),
        [&](const model::BuildActuatorForce& code, const model::ForceGroup& group) {
            code.build_effective_mass_group(group, context);
        },
        warn_missing);
}

}  // namespace velorin_actuator::low::pipeline
