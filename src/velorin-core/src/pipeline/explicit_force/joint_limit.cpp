/*
 * Turns joint limits of the spring kind into explicit spring-damper terms, for single dofs and for
 * spherical joints. Each limit's overshoot is measured from the nearest bound, and the result is
 * added to either the forces or the accelerations, depending on the limit's force type.
 */
#include "velorin_core/pipeline/explicit_force/joint_limit.hpp"

#include <span>

#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"

namespace velorin_core::pipeline::explicit_force {

namespace {

std::span<const float, 7> coefficients(const model::ForceDesc& force) { return std::span<const float, 7>(force.coeff); }

// Limits that fail this test are passed over by both loops below.
bool handled_here(const model::ForceDesc& force) {
    return constraints::is_spring_limit(force.force_type, coefficients(force));
}

// Force-level springs go to the forces, the others to the accelerations.
std::span<float> target_of(const model::ForceDesc& force, ExplicitForceContext& context) {
    return force.force_type == static_cast<int32_t>(model::ForceType::ForceSpring) ? context.forces
                                                                                   : context.accelerations;
}

}  // namespace

bool BuildJointPosLimitForces::is_active(const model::Model& model) const {
    return !model.get<model::Options>().disable_limit;
}

void BuildJointPosLimitForces::build_explicit_forces(ExplicitForceContext& context) const {
    const auto& scene = context.model.get<model::LowPhyScene>();
    if (scene.dof_limits.empty() && scene.spherical_limits.empty()) return;
    const auto& kinematics = context.data.query<const data::DofKinematics&>();
    for (const model::DofLimit& limit : scene.dof_limits) {
        if (!handled_here(limit.force)) continue;
        const float q = model::checked(kinematics.pos, limit.dof_pos_index);
        const float v = model::checked(kinematics.vel, limit.dof_vel_index);
        // Signed overshoot, zero within the range and exactly on a bound.
        float x = 0.0f;
        if (q < limit.lower) {
            x = q - limit.lower;
        } else if (q > limit.upper) {
            x = q - limit.upper;
        }
        const float k = limit.force.coeff[0];
        const float b = limit.force.coeff[1];
        // With upper 1.0, q 1.2, v 0.5, k 100 and b 2, x is 0.2 and the term is -20 - 1 = -21,
        // pushing back down. Within the range only the damping part remains.
        add_to_dof(target_of(limit.force, context), limit.dof_vel_index, -k * x - b * v);
    }
    for (const model::SphericalLimit& limit : scene.spherical_limits) {
        if (!handled_here(limit.force)) continue;
        const auto rotation =
            algorithm::forward_kinematics::get_spherical_pos_vel(kinematics, limit.dof_vel_index, limit.dof_pos_index);
        // Without a rotation there is no axis to act along, so the limit adds nothing.
        if (!rotation.has_value()) continue;
        const float m = limit.limit;
        float x = 0.0f;
        // The bound is symmetric: with m 0.5, an angle of -0.7 gives x = -0.2 and thus a positive
        // spring term.
        if (rotation->angle > m) {
            x = rotation->angle - m;
        } else if (rotation->angle < -m) {
            x = rotation->angle + m;
        }
        const float f = -limit.force.coeff[0] * x - limit.force.coeff[1] * rotation->rate;
        std::span<float> target = target_of(limit.force, context);
        // Spreads the scalar along the rotation axis over the joint's three consecutive dofs; an
        // axis of (0, 0, 1) loads only the third.
        for (uint64_t k = 0; k < 3; ++k) add_to_dof(target, limit.dof_vel_index + k, rotation->axis[k] * f);
    }
}

}  // namespace velorin_core::pipeline::explicit_force
