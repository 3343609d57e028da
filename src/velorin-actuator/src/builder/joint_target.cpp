/*
 * Expands actuators aimed at a joint or a floating base into low actuators on low joints. A joint
 * gives one, with its force range cut to the joint's own limit; a floating base gives up to two,
 * on consecutive low joints, each reading its own three gear values. Every matched actuator adds
 * one range to the batch, even an empty one, so the caller can pair ranges with actuators by
 * position. The error helper used across the builder's sources is defined here too.
 */
#include "velorin_actuator/builder/joint_target.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "velorin_actuator/builder/params.hpp"
#include "velorin_actuator/low/joint.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_actuator::builder {

namespace {

namespace kvr = korvane_scene_descriptor::actuator;

bool any_active(const low::model::LowActuatorParams& p) {
    return p.gear[0] > kActiveGear || p.gear[1] > kActiveGear || p.gear[2] > kActiveGear;
}

// A hinge's or slide's actuator force limit bounds what each of its actuators
// applies through the gear: the actuator's force range becomes its own range
// cut to the limit over the gear. An actuator whose own range lies wholly
// outside takes the limit's nearer bound. Ball joints, a zero gear and a limit
// without a finite bound change nothing.
velor_utils::Result<void, CompileError> apply_joint_force_limit(
    low::model::LowActuatorParams& p, const korvane_scene_descriptor::multibody::joint::Joint& joint) {
    using korvane_scene_descriptor::multibody::joint::JointType;
    // Converted before the early returns, so a malformed limit is an error even on a ball joint.
    auto limit = low_range(joint.actuator_force_limit);
    if (!limit) return velor_utils::error(limit.error());
    const float gear = p.gear[0];
    if (!*limit || joint.type_ == JointType::Ball || !(std::abs(gear) > kActiveGear)) return {};
    // Without this return an unlimited joint would still give the actuator a force range, and that
    // alone can turn it into a constraint row.
    if (std::isinf((*limit)->lower) && std::isinf((*limit)->upper)) return {};
    // The limit holds at the joint, the range at the actuator, hence the division: a limit of
    // [−10, 20] with gear 2 becomes [−5, 10].
    float lower = (*limit)->lower / gear;
    float upper = (*limit)->upper / gear;
    // Dividing by a negative gear reverses the bounds: with gear −2 the same limit gives 5 and
    // −10, swapped to [−10, 5].
    if (gear < 0.0f) std::swap(lower, upper);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // No range of its own counts as unbounded, so the cut is then exactly the joint's limit.
    const low::model::ValueRange own = p.force_range.value_or(low::model::ValueRange{-kInf, kInf});
    low::model::ValueRange cut{std::max(own.lower, lower), std::min(own.upper, upper)};
    // The ranges do not overlap. An own range of [8, 9] against [−5, 5] gives 8 above 5 and
    // collapses to [5, 5]; [−9, −8] collapses to [−5, −5].
    if (cut.lower > cut.upper) {
        const float nearer = own.lower > upper ? upper : lower;
        cut = {nearer, nearer};
    }
    // The range is set from here on, even if the actuator came without one, so build may now
    // choose a constraint row for it.
    p.force_range = cut;
    return {};
}

}  // namespace

CompileError invalid_actuator(std::string text) {
    return CompileError::with_text(velorin_hl::compile::CompileErrorKind::InvalidActuator, std::move(text));
}

low::model::TargetKind JointActuatorSpec::target_kind() const { return low::kinds::joint(); }

std::unique_ptr<velorin_core::pipeline::constraints::ConstraintPlugin> JointActuatorSpec::constraint_builder() const {
    return std::make_unique<low::joint::JointActuatorConstraint>();
}

std::shared_ptr<const low::model::BuildActuatorForce> JointActuatorSpec::force_builder() const {
    return std::make_shared<low::joint::JointActuatorForceBuilder>();
}

// Adhesion on a joint or a floating base is turned down here, and the adhesion spec wants a link,
// so neither of them claims it.
bool JointActuatorSpec::matches(const kvr::Actuator& actuator) const {
    const bool joint_target = std::holds_alternative<kvr::actuator_target::FloatingBase>(actuator.target) ||
                              std::holds_alternative<kvr::actuator_target::Joint>(actuator.target);
    return joint_target && !std::holds_alternative<kvr::actuator_type::Adhesion>(actuator.actuator_type);
}

velor_utils::Result<LowActuatorBatch, CompileError> JointActuatorSpec::build_low_actuators(
    const std::vector<size_t>& matched, const std::vector<kvr::Actuator>& actuators,
    const velorin_core::model::Model& model) const {
    const auto& apparent = model.get<velorin_hl::model::apparent::ApparentModel>();
    LowActuatorBatch batch;
    for (const size_t index : matched) {
        const kvr::Actuator& actuator = actuators[index];
        // Taken before anything is pushed, so that the range covers just this actuator's records.
        const size_t start = batch.pending.size();
        if (const auto* joint = std::get_if<kvr::actuator_target::Joint>(&actuator.target)) {
            auto found = apparent.get_joint_by_name(joint->value);
            if (!found) return velor_utils::error(invalid_actuator(found.error()));
            auto params = get_low_actuator_params(actuator, 0);
            if (!params) return velor_utils::error(params.error());
            // Needs the finished parameters, since it combines the actuator's own force range with
            // the gear. The floating base branch applies no such limit.
            if (auto limited = apply_joint_force_limit(*params, (*found)->joint); !limited) {
                return velor_utils::error(limited.error());
            }
            // The type is tested first because std::get throws on any other alternative.
            const bool implicit = std::holds_alternative<kvr::PositionParam>(actuator.actuator_type) &&
                                  std::get<kvr::PositionParam>(actuator.actuator_type).implicit_stiffness;
            batch.pending.push_back({(*found)->low_joint, index, *params, implicit});
        } else {
            const auto& name = std::get<kvr::actuator_target::FloatingBase>(actuator.target).value;
            const auto found = apparent.floating_base_by_name.find(name);
            if (found == apparent.floating_base_by_name.end()) {
                return velor_utils::error(invalid_actuator(std::string(kInvalidFloatingBase)));
            }
            // The base's two low joints are consecutive, and this is the first of them.
            const uint64_t first_joint = apparent.floating_bases[found->second].low_joint;
            const bool implicit = std::holds_alternative<kvr::PositionParam>(actuator.actuator_type) &&
                                  std::get<kvr::PositionParam>(actuator.actuator_type).implicit_stiffness;
            // Part 0 reads gear values 0 to 2 and part 1 values 3 to 5; both keep the same
            // actuator index.
            for (const size_t part : {size_t{0}, size_t{1}}) {
                auto params = get_low_actuator_params(actuator, 3 * part);
                if (!params) return velor_utils::error(params.error());
                // A part may be left out here, so a floating base can end with 0, 1 or 2 records;
                // implicit stiffness keeps both.
                if (implicit || any_active(*params)) {
                    batch.pending.push_back({first_joint + part, index, *params, implicit});
                }
            }
        }
        batch.ranges.emplace_back(start, batch.pending.size());
    }
    return batch;
}

}  // namespace velorin_actuator::builder
