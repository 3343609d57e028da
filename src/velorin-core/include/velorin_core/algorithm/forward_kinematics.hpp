#pragma once
// Forward kinematics: link poses and velocities from generalized coordinates
// and velocities, and the world axes of the dofs.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvane_math/spatial/transform.hpp"
#include "korvane_math/vec.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::algorithm::forward_kinematics {

using korvane_math::Vec3;
using korvane_math::spatial::PluckerTransform;

inline constexpr std::string_view kDofCountMismatch = "assertion `left == right` failed\n  left: {}\n right: {}";

// Writes local transforms, link velocities and joint velocities of links
// 1 … n−1 and their world transforms (entries 0 and the mocaps untouched).
// Given 6 · num_dof_vel floats, also the world axis of every dof in the same
// loop, as compute_world_dof_axes writes them (fatal for any other length).
// Without local_terms the local transforms and joint velocities are left as
// they were; everything else is the same to the bit.
void forward_kinematics(const model::LowPhyScene& scene, data::LinkKinematics& link_kinematics,
                        data::GlobalTransforms& global_transforms, const data::DofKinematics& dof_kinematics,
                        std::span<float> world_axes = {}, bool local_terms = true);

// World transforms of all links for the given coordinates, in a sequence
// borrowed from `pools` (it returns there when the guard is dropped).
velor_utils::mem::Guard<std::vector<PluckerTransform>> get_link_transforms_from_dofpos(
    const model::LowPhyScene& scene, std::span<const float> dof_pos, velor_utils::mem::ObjectPools& pools);

// X⁻¹·s for one motion-subspace column s of a joint of the given type, with X
// the pose of the joint's link: hinges and balls only turn (v_s = 0), slides
// and translations only shift (ω_s = 0), and the zero half is not multiplied.
inline korvane_math::spatial::MotionVector world_axis(const PluckerTransform& pose, model::JointType type,
                                                      const float* s) {
    if (type == model::JointType::Hinge || type == model::JointType::R3) {
        const Vec3 w = pose.rotation * Vec3{{s[0], s[1], s[2]}};
        return {w, korvane_math::cross(pose.position, w)};
    }
    return {Vec3::zero(), pose.rotation * Vec3{{s[3], s[4], s[5]}}};
}

// Six floats per dof: (R ω_s; R v_s + p × R ω_s) with (R, p) the world pose of the dof's link.
void compute_world_dof_axes(const model::LowPhyScene& scene, const data::GlobalTransforms& global_transforms,
                            std::vector<float>& axes);

struct SphericalPosVel {
    Vec3 axis;    // unit rotation axis (of the shorter rotation)
    float angle;  // in [0, π]
    float rate;   // angular velocity about the axis
};

// The rotation of a ball joint as axis and angle, and its rate about the axis;
// nothing at the identity rotation.
std::optional<SphericalPosVel> get_spherical_pos_vel(const data::DofKinematics& dof_kinematics, uint64_t dof_vel_index,
                                                     uint64_t dof_pos_index);

}  // namespace velorin_core::algorithm::forward_kinematics
