#include "velorin_core/pipeline/explicit_force/joint_spring.hpp"

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"

namespace velorin_core::pipeline::explicit_force {

bool BuildJointSpringForces::is_active(const model::Model& model) const {
    (void)model;
    return true;
}

// The spring's damping is not applied here: force-level damping is a joint
// damping term, acceleration-level damping is handled by the island solver.
void BuildJointSpringForces::build_explicit_forces(ExplicitForceContext& context) const {
    const auto& scene = context.model.get<model::LowPhyScene>();
    if (scene.dof_springs.empty()) return;
    const auto& kinematics = context.data.query<const data::DofKinematics&>();
    for (const model::DofSpring& spring : scene.dof_springs) {
        const float q = model::checked(kinematics.pos, spring.dof_pos_index);
        const float force = spring.stiffness * (spring.target_pos - q);
        std::span<float> target = spring.acceleration_mode ? context.accelerations : context.forces;
        add_to_dof(target, spring.dof_vel_index, force);
    }
}

}  // namespace velorin_core::pipeline::explicit_force
