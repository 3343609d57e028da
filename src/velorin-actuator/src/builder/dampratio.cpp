/*
 * Turns the damping ratios of Position actuators into damping coefficients, using each joint's
 * inertia at the initial pose plus its armature. A first pass checks the actuators and gives each
 * distinct degree of freedom one slot, so the inertia is computed once for all of them. The
 * results are gathered in a side list and written back after the last one passes, so an error
 * leaves the pending records unchanged.
 */
#include "velorin_actuator/builder/dampratio.hpp"

#include <cmath>

#include <fmt/format.h>

#include "velor_utils/format.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_core/algorithm/inertia_matrix_method/diagonal.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_actuator::builder {

namespace {

namespace kvr = korvane_scene_descriptor::actuator;
using velorin_hl::compile::CompileErrorKind;
using velorin_hl::compile::kMissingDependency;

struct WorkItem {
    uint64_t low;  // pending low actuator
    // Index into slot_dofs, slot_joints and locked; work items on the same degree of freedom share
    // it.
    size_t slot;
    float ratio;
};

// isfinite rejects NaN and both infinities; −0 passes.
bool valid(float x) { return std::isfinite(x) && !(x < 0.0f); }

template <class... Args>
velor_utils::Result<void, CompileError> fail(std::string_view format, Args&&... args) {
    return velor_utils::error(invalid_actuator(fmt::format(fmt::runtime(format), std::forward<Args>(args)...)));
}

velor_utils::Result<void, CompileError> invalid(uint64_t low, std::string_view what, float value) {
    return fail(kDampratioInvalid, low, what, velor_utils::format::display(value));
}

}  // namespace

velor_utils::Result<void, CompileError> resolve_position_actuator_dampratio(
    const velorin_core::model::Model& model, std::vector<PendingLowActuator>& pending,
    const std::vector<low::model::ApparentActuator>& actuators) {
    // The three modules are looked up before any actuator is examined, so a missing one is an
    // error even when no ratio is in use.
    const auto* scene = model.try_get<velorin_core::model::LowPhyScene>();
    if (scene == nullptr) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::MissingDependency, "LowPhyScene"));
    }
    const auto* inertias = model.try_get<velorin_core::model::LinkInertias>();
    if (inertias == nullptr) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::MissingDependency, "LinkInertias"));
    }
    const auto* armatures = model.try_get<velorin_core::model::joint::JointArmatures>();
    if (armatures == nullptr) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::MissingDependency, "JointArmatures"));
    }

    std::vector<WorkItem> work;
    std::vector<uint64_t> slot_dofs;
    std::vector<uint64_t> slot_joints;
    for (const low::model::ApparentActuator& actuator : actuators) {
        const auto* position = std::get_if<kvr::PositionParam>(&actuator.actuator.actuator_type);
        if (position == nullptr || position->damping_type != kvr::DampingType::Dampratio) continue;
        const uint64_t s = actuator.low_start;
        // A joint target yields one record, while a floating base can yield up to two, for which a
        // single ratio has no single inertia.
        if (actuator.low_count != 1) return fail(kDampratioCount, s, actuator.low_count);
        if (s >= pending.size()) return fail(kDampratioOutside, s);
        if (pending[s].kind != low::kinds::joint()) return fail(kDampratioNotJoint, s);
        const uint64_t joint = pending[s].target;
        if (joint >= scene->joints.size()) return fail(kDampratioMissingJoint, s, joint);
        // The formula takes one scalar inertia, which a joint with several degrees of freedom does
        // not offer.
        if (scene->joints[joint].dof_count() != 1) return fail(kDampratioMultiDof, s);
        const uint64_t dof = scene->joints[joint].dof_vel_index;
        // A linear search for a slot already opened: degrees of freedom 4, 7, 4 get slots 0, 1, 0.
        size_t slot = 0;
        while (slot < slot_dofs.size() && slot_dofs[slot] != dof) ++slot;
        if (slot == slot_dofs.size()) {
            slot_dofs.push_back(dof);
            slot_joints.push_back(joint);
        }
        work.push_back({s, slot, position->damping_value});
    }
    // Skips the initial pose and the inertia computation when no ratio needs them.
    if (work.empty()) return {};

    const std::vector<float> q0 = velorin_hl::data::compute_init_dof_pos(model);
    std::vector<float> locked(slot_dofs.size(), 0.0f);
    // Writes its results into locked, whose order follows slot_dofs.
    velorin_core::algorithm::inertia_matrix_method::compute_generalized_inertia_diagonal(
        *scene, *inertias, {q0, slot_dofs, locked}, velor_utils::mem::mem_pool());
    for (size_t slot = 0; slot < locked.size(); ++slot) {
        const uint64_t joint = slot_joints[slot];
        // Armature adds to the joint's own inertia; a joint beyond the end of the table adds
        // nothing.
        if (joint < armatures->values.size()) locked[slot] += armatures->values[joint];
    }

    std::vector<float> damping(work.size(), 0.0f);
    for (size_t w = 0; w < work.size(); ++w) {
        const WorkItem& item = work[w];
        const auto& p = pending[item.low].params;
        const float k = p.stiffness;
        const float r = item.ratio;
        const float g = p.gear[0];
        const float inertia = locked[item.slot];
        if (!valid(k)) return invalid(item.low, "stiffness", k);
        if (!valid(r)) return invalid(item.low, "dampratio", r);
        // The gear's square is a divisor below, so zero has to be refused; a negative gear is
        // fine.
        if (g == 0.0f || !std::isfinite(g)) return fail(kDampratioGear, item.low, velor_utils::format::display(g));
        if (!valid(inertia)) return invalid(item.low, "locked inertia", inertia);
        // Seen at the joint, stiffness and damping are scaled by the gear squared, so d·g² =
        // 2·r·sqrt(k·g²·I), which gives this form. With k = 100, I = 0.04, g = 2 and r = 0.5 the
        // root is 1 and d is 1.
        const float d = (r + r) * std::sqrt((k * inertia) / (g * g));
        // Finite inputs can still overflow, or a tiny gear can square to zero, so the result is
        // tested as well.
        if (!valid(d)) return invalid(item.low, "resolved damping", d);
        damping[w] = d;
    }
    for (size_t w = 0; w < work.size(); ++w) pending[work[w].low].params.damping = damping[w];
    return {};
}

}  // namespace velorin_actuator::builder
