#include "velorin_core/pipeline/implicit_damping_force/joint_damping.hpp"

#include <span>

#include "korvane_math/lane_arrays.hpp"
#include "velor_utils/slice.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"

namespace velorin_core::pipeline::implicit_damping_force {

bool BuildJointDamping::is_active(const model::Model& model) const {
    return !model.get<model::Options>().disable_damping;
}

void BuildJointDamping::build_implicit_damping_forces(ImplicitDampingForceContext& context) const {
    const auto& scene = context.model.get<model::LowPhyScene>();
    const size_t num_joints = scene.joints.size();
    const std::span<const float> dampings = velor_utils::slice::subspan(scene.joint_force_dampings, 0, num_joints);
    // Most models damp no joint: one scan four joints at a time settles it.
    if (!korvane_math::lane_arrays::any_entry([](korvane_math::F32x4 damping) { return damping > 0.0f; }, dampings)) {
        return;
    }
    for (size_t i = 0; i < num_joints; ++i) {
        const float damping = dampings[i];
        if (!(damping > 0.0f)) continue;
        const model::Joint& joint = scene.joints[i];
        if (joint.dof_count() == 0) continue;
        // A joint's dofs belong to its link, so to one articulation and mass group.
        const uint64_t group = context.builder.hierarchy.entry_of_dof(scene, joint.dof_vel_index).mass_group;
        for (uint64_t k = 0; k < joint.dof_count(); ++k) context.builder.add_unit(joint.dof_vel_index + k, damping, group);
    }
}

// A joint's damping stays within its articulation.
void BuildJointDamping::build_effective_mass_group(union_::UnionContext& context) const { (void)context; }

}  // namespace velorin_core::pipeline::implicit_damping_force
