/*
 * Expands actuators on tendons, and adhesion actuators on links, into exactly one low actuator
 * each. A tendon record points at the tendon itself, while an adhesion record points at a row of a
 * collider table built in the same pass. Both batches also carry a module that the caller adds to
 * the model. An unknown name or a bad range comes back as a compile error, but a missing tendon
 * model is fatal.
 */
#include "velorin_actuator/builder/tendon_adhesion_targets.hpp"

#include "velor_utils/fatal.hpp"
#include "velorin_actuator/builder/params.hpp"
#include "velorin_actuator/low/adhesion.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_actuator/low/tendon.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_tendon/builder.hpp"
#include "velorin_tendon/model.hpp"

namespace velorin_actuator::builder {

namespace {

namespace kvr = korvane_scene_descriptor::actuator;

velor_utils::Result<LowActuatorBatch, CompileError> fail(std::string_view text) {
    return velor_utils::error(invalid_actuator(std::string(text)));
}

}  // namespace

low::model::TargetKind TendonActuatorSpec::target_kind() const { return low::kinds::tendon(); }

// Makes the tendon model's builder a prerequisite; build_low_actuators looks its result up in the
// model.
std::vector<velorin_hl::compile::PluginDep> TendonActuatorSpec::deps() const {
    return {velorin_hl::compile::dependency<velorin_tendon::TendonModelBuilder>()};
}

std::unique_ptr<velorin_core::pipeline::constraints::ConstraintPlugin> TendonActuatorSpec::constraint_builder() const {
    return std::make_unique<low::tendon::TendonActuatorConstraint>();
}

std::shared_ptr<const low::model::BuildActuatorForce> TendonActuatorSpec::force_builder() const {
    return std::make_shared<low::tendon::TendonActuatorForceBuilder>();
}

// An adhesion actuator on a tendon is turned down here and is not taken by the adhesion spec
// either.
bool TendonActuatorSpec::matches(const kvr::Actuator& actuator) const {
    return std::holds_alternative<kvr::actuator_target::Tendon>(actuator.target) &&
           !std::holds_alternative<kvr::actuator_type::Adhesion>(actuator.actuator_type);
}

velor_utils::Result<LowActuatorBatch, CompileError> TendonActuatorSpec::build_low_actuators(
    const std::vector<size_t>& matched, const std::vector<kvr::Actuator>& actuators,
    const velorin_core::model::Model& model) const {
    const auto* tendons = model.try_get<velorin_tendon::ApparentTendonModel>();
    // The declared dependency should have supplied the model, so its absence is a broken setup and
    // not a mistake in the scene.
    if (tendons == nullptr) velor_utils::fatal(kNoTendonModel);
    LowActuatorBatch batch;
    for (const size_t index : matched) {
        const kvr::Actuator& actuator = actuators[index];
        const auto tendon = tendons->find(std::get<kvr::actuator_target::Tendon>(actuator.target).value);
        if (!tendon) return fail(kInvalidTendonName);
        // Offset 0: a tendon uses the first three gear values. A Position actuator with a damping
        // ratio never gets this far, since build refuses it on tendons, so the damping is final.
        auto params = get_low_actuator_params(actuator, 0);
        if (!params) return velor_utils::error(params.error());
        const auto* position = std::get_if<kvr::PositionParam>(&actuator.actuator_type);
        const size_t start = batch.pending.size();
        batch.pending.push_back({*tendon, index, *params, position != nullptr && position->implicit_stiffness});
        // One record per actuator, so each range has length one.
        batch.ranges.emplace_back(start, start + 1);
    }
    // One module serves the whole batch; the caller skips this spec when nothing matched, so a
    // model without tendon actuators does not get it.
    batch.modules.push_back(std::make_unique<low::tendon::TendonActuatorSupportModule>());
    return batch;
}

low::model::TargetKind AdhesionActuatorSpec::target_kind() const { return low::kinds::adhesion(); }

std::shared_ptr<const low::model::BuildActuatorForce> AdhesionActuatorSpec::force_builder() const {
    return std::make_shared<low::adhesion::AdhesionActuatorForceBuilder>();
}

// Both halves are needed: a link target with another type, or adhesion on another target, does not
// match.
bool AdhesionActuatorSpec::matches(const kvr::Actuator& actuator) const {
    return std::holds_alternative<kvr::actuator_target::Link>(actuator.target) &&
           std::holds_alternative<kvr::actuator_type::Adhesion>(actuator.actuator_type);
}

velor_utils::Result<LowActuatorBatch, CompileError> AdhesionActuatorSpec::build_low_actuators(
    const std::vector<size_t>& matched, const std::vector<kvr::Actuator>& actuators,
    const velorin_core::model::Model& model) const {
    const auto& apparent = model.get<velorin_hl::model::apparent::ApparentModel>();
    // Owned here while it is filled, then handed to the batch after the loop.
    auto targets = std::make_unique<low::adhesion::AdhesionTargets>();
    LowActuatorBatch batch;
    for (size_t k = 0; k < matched.size(); ++k) {
        const kvr::Actuator& actuator = actuators[matched[k]];
        const auto link = apparent.link_by_name.find(std::get<kvr::actuator_target::Link>(actuator.target).value);
        if (link == apparent.link_by_name.end()) return fail(kInvalidLinkName);
        // Flattens the link's geometries into collider indices. A geometry with first collider 5
        // and count 2, followed by one with 9 and 1, appends 5, 6, 9.
        for (const uint64_t geometry : apparent.links.at(link->second).geometries) {
            const auto& map = apparent.geometry_low_maps.at(geometry);
            for (uint64_t c = 0; c < map.collider_count; ++c) targets->colliders.push_back(map.first_collider + c);
        }
        // Marks where this actuator's colliders end and the next one's begin. It is pushed even
        // for a link without colliders, or later rows would shift: counts of 3, 0 and 2 push 3, 3
        // and 5.
        targets->offsets.push_back(targets->colliders.size());
        // Filled by hand, because get_low_actuator_params has no branch for adhesion and would
        // leave the gain unset.
        low::model::LowActuatorParams params;
        auto ctrl = low_range(actuator.ctrlrange);
        if (!ctrl) return velor_utils::error(ctrl.error());
        auto force = low_range(actuator.forcerange);
        if (!force) return velor_utils::error(force.error());
        params.ctrl_range = *ctrl;
        params.force_range = *force;
        params.gain = std::get<kvr::actuator_type::Adhesion>(actuator.actuator_type).value;
        params.gear = {actuator.gear[0], actuator.gear[1], actuator.gear[2]};
        // The same defaults as for the other targets: all zero but a time constant of 1.
        params.dynprm.fill(0.0f);
        params.dynprm[0] = 1.0f;
        // The target is k, the row in the collider table, while matched[k] is the world index.
        // Adhesion has no stiffness to treat implicitly, hence false.
        batch.pending.push_back({k, matched[k], params, false});
        batch.ranges.emplace_back(k, k + 1);
    }
    // Moved last, as the loop writes to the table through this pointer, which is null afterwards.
    batch.modules.push_back(std::move(targets));
    return batch;
}

}  // namespace velorin_actuator::builder
