#include "velorin_core/pipeline/implicit_damping_force/joint_damping.hpp"

#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"

namespace velorin_core::pipeline::implicit_damping_force {

bool BuildJointDamping::is_active(const model::Model& model) const {
    return !model.get<model::Options>().disable_damping;
}

void BuildJointDamping::build_implicit_damping_forces(ImplicitDampingForceContext& context) const {
    const auto& scene = context.model.get<model::LowPhyScene>();
    for (size_t i = 0; i < scene.joints.size(); ++i) {
        const float damping = model::checked(scene.joint_force_dampings, i);
        if (!(damping > 0.0f)) continue;
        const model::Joint& joint = scene.joints[i];
        for (uint64_t k = 0; k < joint.dof_count(); ++k) {
            context.builder.add(constraints::buffer::SingleEntry{joint.dof_vel_index + k, 1.0f}, damping);
        }
    }
}

// A joint's damping stays within its articulation.
void BuildJointDamping::build_effective_mass_group(union_::UnionContext& context) const { (void)context; }

}  // namespace velorin_core::pipeline::implicit_damping_force
