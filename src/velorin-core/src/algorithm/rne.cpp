/*
 * Finds the joint forces that produce given joint accelerations, by the recursive Newton-Euler
 * method. A forward pass carries accelerations from the base outwards and leaves on each link the
 * force its motion needs; a backward pass projects these forces on the joint axes and adds them to
 * the parents. Both passes work on the same output arrays, so their order is fixed, and both rely
 * on parents having lower indices than their children. Link 0 stands for the base.
 */
#include "velorin_core/algorithm/rne.hpp"

#include "velor_utils/fatal.hpp"
#include "velor_utils/slice.hpp"
#include "velorin_core/model/checked.hpp"

namespace velorin_core::algorithm::rne {

namespace {

inline constexpr std::string_view kInputShorterThanLinks = "inverse dynamics input shorter than the link table";
inline constexpr std::string_view kDofOutOfRange = "joint dofs outside the subspace axes or joint accelerations";

// The scene's axes hold 6 · num_dof_vel values and every joint's dofs lie
// inside num_dof_vel (checked when the scene was installed).
SubspaceAxesView subspace_of(const model::LowPhyScene& scene, const model::Joint& joint) {
    // Each dof takes six floats, so a joint with 3 dofs starting at dof 4 views floats 24 to 41.
    return SubspaceAxesView{scene.subspace_axes.data() + 6 * joint.dof_vel_index, joint.dof_count()};
}

}  // namespace

// The result has a fixed length of six, so count must not exceed 6; entries from count on stay
// zero.
std::array<float, 6> SubspaceAxesView::transpose_mul(const ForceVector& f) const {
    std::array<float, 6> out{};
    for (size_t c = 0; c < count; ++c) {
        const float* s = column(c);
        float sum = 0.0f;
        for (size_t r = 0; r < 6; ++r) sum += s[r] * f[r];
        out[c] = sum;
    }
    return out;
}

void inverse_dynamics(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                      const InverseDynamicsInput& input, InverseDynamicsOutput& output) {
    const size_t n_links = scene.links.size();
    output.link_accelerations.resize(n_links);
    output.link_forces.resize(n_links);
    output.joint_forces.resize(scene.num_dof_vel);
    // Links whose parent is 0 read this entry, so it must be set before the forward pass. The
    // scene must hold at least one link.
    output.link_accelerations[0] = input.base_acceleration;
    forward_pass(scene, link_inertias, input, output);
    backward_pass(scene, input, output);
}

// Called by itself, it needs output arrays already sized and link_accelerations[0] already set.
void forward_pass(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                  const InverseDynamicsInput& input, InverseDynamicsOutput& output) {
    const size_t n_links = scene.links.size();
    const data::LinkKinematics& kinematics = input.link_kinematics;
    if (kinematics.local_transforms.size() < n_links || kinematics.velocities.size() < n_links ||
        kinematics.joint_velocities.size() < n_links || input.external_forces.size() < n_links) {
        velor_utils::fatal(kInputShorterThanLinks);
    }
    MotionVector* acceleration = output.link_accelerations.data();
    ForceVector* force = output.link_forces.data();
    if (scene.subspace_axes.size() < 6 * scene.num_dof_vel) velor_utils::fatal(kDofOutOfRange);
    // Absent joint accelerations mean zero, which leaves only the forces due to velocity, base
    // acceleration and external loads.
    const bool zero_accelerations = !input.joint_accelerations.has_value();
    if (!zero_accelerations) velor_utils::slice::check(0, scene.num_dof_vel, input.joint_accelerations->size());
    for (size_t i = 1; i < n_links; ++i) {
        const model::Link& link = scene.links[i];
        const uint64_t parent = scene.parent_of(i);
        const model::Joint& joint = scene.joints[link.joint];
        const SubspaceAxesView s = subspace_of(scene, joint);

        const MotionVector& v = kinematics.velocities[i];
        // The parent's acceleration is brought into the link's frame, and the cross product adds
        // the part that comes from the joint moving in a rotating frame. The joint's own
        // acceleration along its axes follows below.
        MotionVector a = kinematics.local_transforms[i].apply_motion(acceleration[parent]) +
                         korvane_math::spatial::cross_motion(v, kinematics.joint_velocities[i]);
        if (!zero_accelerations) {
            for (size_t c = 0; c < s.count; ++c) {
                const float qdd = (*input.joint_accelerations)[joint.dof_vel_index + c];
                const float* column = s.column(c);
                for (size_t r = 0; r < 6; ++r) a[r] += column[r] * qdd;
            }
        }
        acceleration[i] = a;

        // A virtual link adds no inertia, and its external force is ignored. The zero must be
        // written, because resize keeps values from an earlier call and the backward pass adds the
        // children's forces to this entry.
        if (link.is_virtual) {
            force[i] = ForceVector::zero();
        } else {
            const korvane_math::spatial::RigidBodyInertia& inertia = model::checked(link_inertias.values, i);
            // What the external force already supplies need not come through the joint: if the
            // motion takes 10 and 4 acts from outside, 6 remains.
            force[i] = inertia * a + korvane_math::spatial::cross_force(v, inertia * v) - input.external_forces[i];
        }
    }
}

// Changes link_forces in place, from the force on each link alone to the force through its joint.
// A second run without a new forward pass would add the children's forces again.
void backward_pass(const model::LowPhyScene& scene, const InverseDynamicsInput& input, InverseDynamicsOutput& output) {
    const size_t n_links = scene.links.size();
    ForceVector* force = output.link_forces.data();
    float* tau = output.joint_forces.data();
    if (scene.subspace_axes.size() < 6 * scene.num_dof_vel || output.joint_forces.size() < scene.num_dof_vel) {
        velor_utils::fatal(kDofOutOfRange);
    }
    // Runs from the last link down to 1, so each force is complete with its children's share when
    // it is projected.
    for (size_t i = n_links; i-- > 1;) {
        const model::Joint& joint = scene.joints[scene.links[i].joint];
        const SubspaceAxesView s = subspace_of(scene, joint);
        // Sᵀ f column by column, written straight into the dof entries.
        const ForceVector& f = force[i];
        for (size_t c = 0; c < s.count; ++c) {
            const float* column = s.column(c);
            float sum = 0.0f;
            for (size_t r = 0; r < 6; ++r) sum += column[r] * f[r];
            tau[joint.dof_vel_index + c] = sum;
        }
        const uint64_t parent = scene.parent_of(i);
        // The force on the base is not accumulated, so neither pass writes link_forces[0].
        if (parent != 0) force[parent] += input.link_kinematics.local_transforms[i].apply_force_transpose(force[i]);
    }
}

}  // namespace velorin_core::algorithm::rne
