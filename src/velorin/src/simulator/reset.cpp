/*
 * Puts one world back to a starting state without building it anew. ResetInputs::capture makes a
 * fresh world once per model, and reset_world can then use it for many resets: it checks its
 * arguments, swaps what steps made for copies from the fresh world, writes the given positions and
 * velocities, and refreshes the poses if asked. Three predicates over component types decide what
 * survives the swap, so a component's fate depends on the list its type is in.
 */
#include "velorin/simulator/reset.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin/plugins/pickdrag.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_actuator/ext.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/constraint.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/view/geometry.hpp"

namespace velorin::simulator {

namespace {

using velorin_core::anyset::TypeKey;
using velorin_core::anyset::type_key_of;

template <class... T>
bool key_among(TypeKey key) {
    return ((key == type_key_of<T>()) || ...);
}

// What a caller set on this world rather than what its steps made: a reset keeps them.
bool is_setting(TypeKey key) {
    // GravityOverride is listed here and not in is_override, so it survives even a reset that
    // drops the overrides.
    return key_among<plugins::frame::FrameData, velorin_core::model::GravityOverride,
                     velorin_actuator::low::model::LowActuatorMutableParamsSet, plugins::pickdrag::PickDrager>(key);
}

// The poses forward kinematics computes from the positions: they stay as they are until a
// step or the reset's own forward kinematics computes them again.
bool is_pose(TypeKey key) {
    return key_among<velorin_core::data::GlobalTransforms, velorin_core::data::LinkKinematics,
                     plugins::camera::CameraData>(key);
}

// Lists the same types as ResetInputs::reset_overrides, and the two must stay in step: a type
// added here alone would survive a reset that asks for overrides to go.
bool is_override(TypeKey key) {
    return key_among<velorin_core::model::LinkInertias, velorin_hl::model::apparent::ApparentLinkInertias,
                     velorin_core::model::PhysMaterials, velorin_core::model::JointArmatures,
                     velorin_core::model::JointFrictionLosses,
                     velorin_core::data::collider_overrides::ColliderAttrOverrides,
                     velorin_hl::model::geometry::GeomOverrides>(key);
}

// Everything a step made or keeps for the next one (activations, warm starts, contacts,
// reports, caches) is dropped and the new world's copy taken in its place. The positions
// and velocities stay for the slices to write; their accelerations are the new world's.
void take_fresh_state(velorin_core::data::InstanceState& data, const velorin_core::data::InstanceState& fresh) {
    using velorin_core::data::DofKinematics;
    std::vector<TypeKey> made;
    data.components.for_each([&](const velorin_core::data::AnyData& component) {
        const TypeKey key = component.type_key();
        // A type in none of the lists counts as made by a step. A new component that holds a
        // caller's choice must be added to is_setting, or each reset that has a fresh world
        // replaces it.
        const bool kept = is_setting(key) || is_pose(key) || is_override(key) || key == type_key_of<DofKinematics>();
        if (!kept) made.push_back(key);
    });
    // Removal waits until the walk is over, so that the container does not change while for_each
    // visits it.
    for (TypeKey key : made) data.components.remove(key);
    // What the world still holds wins over the fresh copy; a kept type that the world lacks is
    // filled in from it.
    fresh.components.for_each([&](const velorin_core::data::AnyData& component) {
        if (!data.components.contains(component.type_key())) data.replace(component.clone());
    });
    data.get_mut<DofKinematics>().acc = fresh.get<DofKinematics>().acc;
}

}  // namespace

ResetInputs ResetInputs::capture(const velorin_core::model::Model& model) {
    auto fresh = std::make_shared<velorin_core::data::InstanceState>(velorin_hl::data::make_data(model));
    const auto& kinematics = fresh->get<velorin_core::data::DofKinematics>();
    const auto* actuators = fresh->try_get<velorin_actuator::low::data::ActuatorData>();
    // One zero control per actuator, or an empty list when the model's worlds carry no
    // ActuatorData. The model's uid goes along so that reset_world can refuse a world of another
    // model.
    return {kinematics.pos, kinematics.vel, std::vector<float>(actuators ? actuators->ctrls.size() : 0, 0.0f),
            model.uid(), std::move(fresh)};
}

void ResetInputs::reset_overrides(velorin_core::data::InstanceState& data) {
    data.remove<velorin_core::model::LinkInertias>();
    data.remove<velorin_hl::model::apparent::ApparentLinkInertias>();
    data.remove<velorin_core::model::PhysMaterials>();
    data.remove<velorin_core::model::JointArmatures>();
    data.remove<velorin_core::model::JointFrictionLosses>();
    data.remove<velorin_core::data::collider_overrides::ColliderAttrOverrides>();
    data.remove<velorin_hl::model::geometry::GeomOverrides>();
}

velor_utils::Result<void> reset_world(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                                      std::span<const float> dof_pos, std::span<const float> dof_vel,
                                      bool forward_kinematics, bool reset_overrides, const ResetInputs& inputs) {
    if (inputs.model_uid != model.uid()) {
        return velor_utils::error(fmt::format(kResetForeignModel, inputs.model_uid, model.uid()));
    }
    // This reference is used again after take_fresh_state, which relies on DofKinematics being
    // among the types kept there.
    auto& kinematics = data.query<velorin_core::data::DofKinematics&>();
    if (dof_pos.size() > kinematics.pos.size()) {
        return velor_utils::error(fmt::format(kResetTooLong, "dof_pos", dof_pos.size(), kinematics.pos.size()));
    }
    if (dof_vel.size() > kinematics.vel.size()) {
        return velor_utils::error(fmt::format(kResetTooLong, "dof_vel", dof_vel.size(), kinematics.vel.size()));
    }
    // Lengths and values are checked before the first write, so a refused reset leaves the
    // positions and velocities as they were.
    for (const auto& [list, values] : {std::pair{"dof_pos", dof_pos}, std::pair{"dof_vel", dof_vel}}) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (!std::isfinite(values[i])) return velor_utils::error(fmt::format(kResetNotFinite, list, i, values[i]));
        }
    }
    if (inputs.fresh) take_fresh_state(data, *inputs.fresh);
    kinematics.set_pos(0, dof_pos);
    std::copy(dof_vel.begin(), dof_vel.end(), kinematics.vel.begin());
    // Comes after the fresh state, which replaces ActuatorData and would wipe controls written
    // earlier.
    if (!inputs.ctrl.empty()) velorin_actuator::ext::set_actuator_ctrls(data, inputs.ctrl, 0);
    if (reset_overrides) ResetInputs::reset_overrides(data);
    // run_step returns at once while a world carries a step failure, so a leftover status would
    // keep the reset world from moving.
    velorin_core::pipeline::constraints::clear_solve_status(data);
    // Runs last, on the positions just written. Without it the world keeps its old poses until
    // something computes them again.
    if (forward_kinematics) forward_kinematic(model, data);
    return {};
}

}  // namespace velorin::simulator
