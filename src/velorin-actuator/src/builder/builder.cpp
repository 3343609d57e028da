/*
 * Compiles the world's actuators into the low actuator records the model carries, and hooks their
 * force, damping, constraint and activation work into the pipelines. A registered spec claims each
 * supported actuator and expands it into zero or more pending low actuators, which are then
 * flattened in world order. Damping ratios are resolved on that flat list, and the final damping
 * helps decide whether a record becomes a constraint row or a plain force. A position in the flat
 * list is also the index of its entry and its parameter record, so the three must stay in step.
 */
#include "velorin_actuator/builder/builder.hpp"

#include <cmath>

#include <fmt/format.h>

#include "korvane_scene_descriptor/schema/debug.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_actuator/builder/dampratio.hpp"
#include "velorin_actuator/builder/joint_target.hpp"
#include "velorin_actuator/builder/tendon_adhesion_targets.hpp"
#include "velorin_actuator/low/activation.hpp"
#include "velorin_actuator/low/pipeline.hpp"
#include "velorin_core/pipeline/constraints/build_constraints.hpp"
#include "velorin_core/pipeline/constraints/solve_constraints.hpp"
#include "velorin_core/pipeline/explicit_force/build_explicit_force.hpp"
#include "velorin_core/pipeline/explicit_force/plugin.hpp"
#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"
#include "velorin_hl/compile/linktree.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_actuator::builder {

namespace {

namespace kvr = korvane_scene_descriptor::actuator;
using korvane_scene_descriptor::schema::debug;
using low::model::ApparentActuator;
using low::model::LowActuatorModel;

std::string display_name(const std::optional<std::string>& name) {
    return name ? *name : std::string(velorin_hl::compile::kUnnamed);
}

// A Position actuator with a damping ratio on a tendon: the ratio needs a
// joint's inertia, which a tendon does not have.
std::optional<std::string> dampratio_on_tendon(const kvr::Actuator& actuator) {
    // get_if gives null for another alternative, so any other target or type falls out at the test
    // below.
    const auto* tendon = std::get_if<kvr::actuator_target::Tendon>(&actuator.target);
    const auto* position = std::get_if<kvr::PositionParam>(&actuator.actuator_type);
    if (tendon == nullptr || position == nullptr || position->damping_type != kvr::DampingType::Dampratio) {
        return std::nullopt;
    }
    return fmt::format(fmt::runtime(kDampratioOnTendon), display_name(actuator.name), tendon->value);
}

// The index stored for a body is the position in the compiled list, not in the world. Targets
// other than a joint add nothing to the map.
low::model::Body2Actuators body_actuators(const velorin_core::model::Model& model,
                                          const std::vector<ApparentActuator>& actuators) {
    const auto& apparent = model.get<velorin_hl::model::apparent::ApparentModel>();
    low::model::Body2ActuatorBuilder builder;
    for (uint64_t i = 0; i < actuators.size(); ++i) {
        const auto* joint = std::get_if<kvr::actuator_target::Joint>(&actuators[i].actuator.target);
        if (joint == nullptr) continue;
        auto found = apparent.get_joint_by_name(joint->value);
        // The joint spec has already turned an unknown joint name into a compile error, so a miss
        // here means the model and the actuator list disagree.
        if (!found) velor_utils::fatal(fmt::format("Actuator target joint {} not found in scene", joint->value));
        builder.add(apparent.links.at((*found)->link).body, i);
    }
    return std::move(builder).finish();
}

}  // namespace

// Registration order fixes the index by which build's per-spec lists are addressed.
ActuatorModelBuilder::ActuatorModelBuilder() {
    register_spec(std::make_shared<JointActuatorSpec>());
    register_spec(std::make_shared<TendonActuatorSpec>());
    register_spec(std::make_shared<AdhesionActuatorSpec>());
}

void ActuatorModelBuilder::register_spec(std::shared_ptr<const ActuatorTargetSpec> spec) {
    // The dependencies are read before the pointer is moved into the list; afterwards spec is
    // null.
    for (const auto& dep : spec->deps()) deps_.push_back(dep);
    specs_.push_back(std::move(spec));
}

std::vector<velorin_hl::compile::PluginDep> ActuatorModelBuilder::deps() const {
    std::vector<velorin_hl::compile::PluginDep> out{
        velorin_hl::compile::dependency<velorin_hl::compile::linktree::CompileLinkTree>()};
    out.insert(out.end(), deps_.begin(), deps_.end());
    return out;
}

velor_utils::Result<void, CompileError> ActuatorModelBuilder::build(velorin_hl::compile::BuildContext& context) const {
    const std::vector<kvr::Actuator>& actuators = context.world.actuators;
    LowActuatorModel low;
    // Stays on while the plug-ins are chosen; the scene's switch overwrites it shortly before the
    // module is added.
    low.enabled = true;
    for (const auto& spec : specs_) {
        // Looked up before this spec's own builder goes in, so a hit can only come from an earlier
        // spec.
        if (low.force_builder(spec->target_kind()) != nullptr) {
            velor_utils::fatal(fmt::format(fmt::runtime(kDuplicateKind), fmt::ptr(spec->target_kind())));
        }
        if (auto code = spec->force_builder()) low.force_builders.emplace_back(spec->target_kind(), std::move(code));
    }

    // Which target compiler handles each actuator; unsupported ones take no further part.
    std::vector<std::vector<size_t>> matched(specs_.size());
    std::vector<bool> supported(actuators.size(), false);
    for (size_t a = 0; a < actuators.size(); ++a) {
        // Comes ahead of the matching, so this combination stops the compile instead of reaching
        // the tendon spec.
        if (auto text = dampratio_on_tendon(actuators[a])) return velor_utils::error(invalid_actuator(*text));
        for (size_t s = 0; s < specs_.size(); ++s) {
            if (!specs_[s]->matches(actuators[a])) continue;
            // The loop goes on after a match so that a second spec claiming the same actuator is
            // noticed.
            if (supported[a]) {
                velor_utils::fatal(fmt::format(fmt::runtime(kMultipleSpecs), debug(actuators[a].target),
                                               debug(actuators[a].actuator_type)));
            }
            supported[a] = true;
            matched[s].push_back(a);
        }
        if (!supported[a]) {
            velor_log::warn(kLogTarget, kUnsupported.data(), debug(actuators[a].target),
                            debug(actuators[a].actuator_type));
        }
    }

    // Batches arrive spec by spec, and this regroups them by world index. With a tendon actuator
    // first and a joint actuator second, the joint spec runs first, yet the tendon's records still
    // come first in the combined list.
    std::vector<std::vector<PendingLowActuator>> per_actuator(actuators.size());
    std::vector<std::unique_ptr<velorin_core::plugin::Module>> modules;
    for (size_t s = 0; s < specs_.size(); ++s) {
        // A spec without actuators is not run and adds no module; the tendon spec, for one, may
        // then find no tendon model without harm.
        if (matched[s].empty()) continue;
        auto batch = specs_[s]->build_low_actuators(matched[s], actuators, context.model);
        if (!batch) return velor_utils::error(batch.error());
        for (size_t k = 0; k < matched[s].size(); ++k) {
            // Range k belongs to the k-th matched actuator and is half open; start equal to end
            // means that it produced no low actuator.
            const auto [start, end] = batch->ranges.at(k);
            for (size_t i = start; i < end; ++i) {
                PendingLowActuator pending = batch->pending[i];
                // Specs leave the kind unset, so it is stamped here, before the grouping below
                // compares it.
                pending.kind = specs_[s]->target_kind();
                per_actuator[matched[s][k]].push_back(pending);
            }
        }
        for (auto& module : batch->modules) modules.push_back(std::move(module));
    }
    context.model.add_boxed_module(std::move(modules));

    std::vector<PendingLowActuator> combined;
    std::vector<ApparentActuator> apparent;
    for (size_t a = 0; a < actuators.size(); ++a) {
        if (!supported[a]) continue;
        // The start is taken before the records are appended. Counts of 1, 2 and 0 give starts 0,
        // 1 and 3; an actuator with no records keeps its place in the list.
        apparent.push_back({actuators[a], combined.size(), per_actuator[a].size()});
        combined.insert(combined.end(), per_actuator[a].begin(), per_actuator[a].end());
    }
    // Needs the flat list, because it finds records by their start, and must precede the split
    // below, which reads the resolved damping.
    if (auto resolved = resolve_position_actuator_dampratio(context.model, combined, apparent); !resolved) {
        return velor_utils::error(resolved.error());
    }

    low::model::ApparentActuatorSet apparent_set;
    for (uint64_t i = 0; i < apparent.size(); ++i) {
        if (const auto& name = apparent[i].actuator.name) {
            // Unnamed actuators are left out of the map, and a name used twice among the supported
            // ones is fatal.
            if (!apparent_set.names.emplace(*name, i).second) {
                velor_utils::fatal(fmt::format(fmt::runtime(kDuplicateName), *name));
            }
        }
    }
    // The entry's actuator is its compiled index, which differs from the
    // World's index once an unsupported actuator precedes it.
    std::vector<uint64_t> compiled_index(actuators.size(), 0);
    // The counter advances for supported actuators alone: supported, unsupported, supported gives
    // 0, 0, 1. The middle 0 is never read, since no pending record refers to an unsupported
    // actuator.
    for (uint64_t i = 0, a = 0; a < actuators.size(); ++a) {
        if (supported[a]) compiled_index[a] = i++;
    }

    low::model::LowActuatorMutableParamsSet params;
    bool early = false;
    bool late = false;
    for (uint64_t e = 0; e < combined.size(); ++e) {
        const PendingLowActuator& p = combined[e];
        // Negated so that NaN is refused along with negative values.
        if (!(p.params.damping >= 0.0f)) return velor_utils::error(invalid_actuator(std::string(kNegativeDamping)));
        // A record becomes a constraint row when its force is limited and it also has implicit
        // stiffness or damping above the threshold. Without a force range it is a plain force,
        // however stiff or damped.
        const bool constraint =
            p.params.force_range.has_value() && (p.implicit_stiffness || p.params.damping > kConstraintDamping);
        auto group = std::find_if(low.groups.begin(), low.groups.end(),
                                  [&](const auto& entry) { return entry.first == p.kind; });
        // Groups appear in the order in which their kinds are first met, and a kind without
        // records gets none.
        if (group == low.groups.end()) group = low.groups.insert(low.groups.end(), {p.kind, {}});
        (constraint ? group->second.constraint_actuators : group->second.force_actuators).push_back(e);
        // Entry and parameters are pushed in the same pass, so index e, as stored in the groups,
        // addresses both.
        low.entries.push_back({p.kind, p.target, compiled_index[p.actuator], p.implicit_stiffness});
        params.params.push_back(p.params);
        // One record with activation dynamics is enough to bring in the matching update stage;
        // None_ asks for neither.
        if (p.params.dyn_type != low::model::DynType::None_) (p.params.act_early ? early : late) = true;
    }
    // The local list is empty after this move, so the body map reads the actuators from the set.
    apparent_set.actuators = std::move(apparent);
    low::model::Body2Actuators bodies = body_actuators(context.model, apparent_set.actuators);

    // Plug-ins join only for what the model holds, so a model without
    // actuators (or without rows of a kind) spends nothing on them per step.
    const bool acts = low.acts();
    std::vector<bool> has_rows(specs_.size());
    for (size_t k = 0; k < specs_.size(); ++k) has_rows[k] = low.has_constraint_rows(specs_[k]->target_kind());
    // The scene's switch turns them off after the plug-ins are chosen, so that the
    // viewer's flag panel can still turn them on.
    low.enabled = !context.world.simulate_option.disable_actuators;
    // The local low is moved away here; whatever the plug-in choice needs from it has to be read
    // above.
    context.model.add_module(std::move(low));
    context.model.add_module(std::move(params));
    context.model.add_module(std::move(apparent_set));
    context.model.add_module(std::move(bodies));

    using namespace velorin_core::pipeline;
    if (acts) {
        context.model.get_mut<explicit_force::ExplicitForcePluginSet>().add(
            low::pipeline::BuildExplicitActuatorForces());
        context.model.get_mut<implicit_damping_force::ImplicitDampingForcePluginSet>().add(
            low::pipeline::BuildImplicitActuatorDamping());
    }
    for (size_t k = 0; k < specs_.size(); ++k) {
        if (!has_rows[k]) continue;
        // A spec may return null, and then nothing joins for its kind.
        if (auto plugin = specs_[k]->constraint_builder()) {
            context.model.get_mut<constraints::ConstraintPluginSet>().add_boxed(std::move(plugin));
        }
    }

    // The early update is ordered ahead of the explicit force, so that forces see the advanced
    // activation. The later stage is added for early records too, because it restores them when
    // the step failed.
    auto& step = context.pipelines.step;
    if (early) {
        step.add<low::activation::UpdateActivationEarly>();
        step.add_dep<explicit_force::BuildExplicitForce, low::activation::UpdateActivationEarly>();
    }
    // After the solve, which says whether the step failed: then the early ones are put back.
    if (early || late) step.add<low::activation::UpdateActivation, constraints::SolveConstraints>();
    return {};
}

}  // namespace velorin_actuator::builder
