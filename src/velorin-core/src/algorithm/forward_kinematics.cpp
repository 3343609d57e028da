#include "velorin_core/algorithm/forward_kinematics.hpp"

#include <cmath>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/joint_kinematics.hpp"

namespace velorin_core::algorithm::forward_kinematics {

namespace {

inline constexpr std::string_view kKinematicsShorterThanLinks = "link kinematics shorter than the link table";
inline constexpr std::string_view kJointOutsideDofKinematics = "joint coordinates outside the dof kinematics";
inline constexpr std::string_view kDofPosTooShort = "dof pos shorter than the joints' coordinates";
inline constexpr std::string_view kDofOutsideAxes = "dof outside the subspace axes";
inline constexpr std::string_view kBallOutsideDofKinematics = "ball joint outside the dof kinematics";

}  // namespace

using korvane_math::spatial::MotionVector;
using model::joint::kinematics::joint_transform;
using model::joint::kinematics::joint_velocity;
using model::joint::kinematics::link_local_transform;

void forward_kinematics(const model::LowPhyScene& scene, data::LinkKinematics& link_kinematics,
                        data::GlobalTransforms& global_transforms, const data::DofKinematics& dof_kinematics,
                        std::span<float> world_axes) {
    const size_t n_links = scene.links.size();
    const bool write_axes = !world_axes.empty();
    if (write_axes && (world_axes.size() != 6 * scene.num_dof_vel || scene.subspace_axes.size() < world_axes.size())) {
        velor_utils::fatal(kDofOutsideAxes);
    }
    if (n_links <= 1) return;
    if (link_kinematics.local_transforms.size() < n_links || link_kinematics.velocities.size() < n_links ||
        link_kinematics.joint_velocities.size() < n_links || global_transforms.transforms.size() < n_links) {
        velor_utils::fatal(kKinematicsShorterThanLinks);
    }
    // Every joint's coordinates and dofs lie inside num_dof_pos and num_dof_vel
    // (checked when the scene was installed), so one check covers the loop.
    if (dof_kinematics.pos.size() < scene.num_dof_pos || dof_kinematics.vel.size() < scene.num_dof_vel) {
        velor_utils::fatal(kJointOutsideDofKinematics);
    }
    PluckerTransform* local = link_kinematics.local_transforms.data();
    MotionVector* velocity = link_kinematics.velocities.data();
    MotionVector* joint_vel = link_kinematics.joint_velocities.data();
    PluckerTransform* global = global_transforms.transforms.data();
    const float* pos = dof_kinematics.pos.data();
    const float* vel = dof_kinematics.vel.data();

    for (size_t i = 1; i < n_links; ++i) {
        const model::Link& link = scene.links[i];
        const model::Joint& joint = scene.joints[link.joint];
        // L = mul_transform(J, F); G = L for children of the world, else mul_transform(L, G_parent).
        const PluckerTransform motion = joint_transform(joint, pos + joint.dof_pos_index);
        const MotionVector vj = joint_velocity(joint, vel + joint.dof_vel_index);
        PluckerTransform& l = local[i];
        if (joint.type == model::JointType::Hinge || joint.type == model::JointType::R3) {
            // A turning joint does not move the origin: p = p_F exactly, and
            // with the common unrotated joint frame R = R_J.
            const PluckerTransform& fixed = link.local_transform;
            if (link.unrotated) {
                l.rotation = motion.rotation;
            } else {
                PluckerTransform::mul_transform_to(motion, fixed, l);
            }
            l.position = fixed.position;
        } else {
            PluckerTransform::mul_transform_to(motion, link.local_transform, l);
        }
        const uint64_t parent = scene.parent_of(i);
        if (parent == 0) {
            global[i] = l;
        } else {
            PluckerTransform::mul_transform_to(l, global[parent], global[i]);
        }
        velocity[i] = l.apply_motion(velocity[parent]) + vj;
        joint_vel[i] = vj;
        if (write_axes) {
            // Every joint's dofs lie inside num_dof_vel (checked when the scene was installed).
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                const MotionVector world = world_axis(global[i], joint.type, scene.subspace_axes.data() + 6 * d);
                for (size_t k = 0; k < 6; ++k) world_axes[6 * d + k] = world[k];
            }
        }
    }
}

velor_utils::mem::Guard<std::vector<PluckerTransform>> get_link_transforms_from_dofpos(
    const model::LowPhyScene& scene, std::span<const float> dof_pos, velor_utils::mem::ObjectPools& pools) {
    velor_utils::mem::Guard<std::vector<PluckerTransform>> out = pools.take<std::vector<PluckerTransform>>();
    std::vector<PluckerTransform>& transforms = *out;
    transforms.clear();
    transforms.assign(scene.links.size(), PluckerTransform::identity());
    for (size_t i = 1; i < scene.links.size(); ++i) {
        const model::Link& link = scene.links[i];
        const model::Joint& joint = scene.joints[link.joint];
        if (joint.dof_pos_index + joint.coordinate_count() > dof_pos.size()) velor_utils::fatal(kDofPosTooShort);
        const PluckerTransform l =
            link_local_transform(link.local_transform, joint_transform(joint, dof_pos.data() + joint.dof_pos_index));
        const uint64_t parent = scene.parent_of(i);
        transforms[i] = parent == 0 ? l : PluckerTransform::mul_transform(l, transforms[parent]);
    }
    return out;
}

void compute_world_dof_axes(const model::LowPhyScene& scene, const data::GlobalTransforms& global_transforms,
                            std::vector<float>& axes) {
    axes.resize(6 * scene.num_dof_vel);
    uint64_t visited = 0;
    for (size_t i = 1; i < scene.links.size(); ++i) {
        const PluckerTransform& g = model::checked(global_transforms.transforms, i);
        const model::Joint& joint = scene.joints[scene.links[i].joint];
        for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
            if (6 * d + 6 > scene.subspace_axes.size() || 6 * d + 6 > axes.size()) velor_utils::fatal(kDofOutsideAxes);
            const MotionVector world = world_axis(g, joint.type, scene.subspace_axes.data() + 6 * d);
            float* out = axes.data() + 6 * d;
            for (size_t k = 0; k < 6; ++k) out[k] = world[k];
            ++visited;
        }
    }
    if (visited != scene.num_dof_vel) {
        velor_utils::fatal(fmt::format(kDofCountMismatch, visited, scene.num_dof_vel));
    }
}

std::optional<SphericalPosVel> get_spherical_pos_vel(const data::DofKinematics& dof_kinematics, uint64_t dof_vel_index,
                                                     uint64_t dof_pos_index) {
    const float* q = dof_kinematics.pos.data() + dof_pos_index;
    const float* w = dof_kinematics.vel.data() + dof_vel_index;
    if (dof_pos_index + 4 > dof_kinematics.pos.size() || dof_vel_index + 3 > dof_kinematics.vel.size()) {
        velor_utils::fatal(kBallOutsideDofKinematics);
    }
    Vec3 v{{q[0], q[1], q[2]}};
    if (q[3] < 0.0f) v = -v;
    const float squared = korvane_math::dot(v, v);
    if (!(squared > 0.0f)) return std::nullopt;
    const float length = std::sqrt(squared);
    const Vec3 axis = (1.0f / length) * v;
    const float angle = 2.0f * std::atan2(length, std::fabs(q[3]));
    const float rate = korvane_math::dot(axis, Vec3{{w[0], w[1], w[2]}});
    return SphericalPosVel{axis, angle, rate};
}

}  // namespace velorin_core::algorithm::forward_kinematics
