#include "velorin_core/algorithm/forward_kinematics.hpp"

#include <cmath>
#include <type_traits>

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

using korvane_math::Mat3;

// A turn about e_K and the two axes across it, in turning order.
template <size_t K>
constexpr size_t kAcross0 = (K + 1) % 3;
template <size_t K>
constexpr size_t kAcross1 = (K + 2) % 3;

// The turn by angle q (cosine c, sine s) about e_K as a matrix.
template <size_t K>
Mat3 principal_turn(float c, float s) {
    constexpr size_t a = kAcross0<K>;
    constexpr size_t b = kAcross1<K>;
    Mat3 out = Mat3::zero();
    out(K, K) = 1.0f;
    out(a, a) = c;
    out(b, b) = c;
    out(a, b) = -s;
    out(b, a) = s;
    return out;
}

// out = m · turn about e_K: the column along the axis stays, the two across it mix.
template <size_t K>
void turn_columns(const Mat3& m, float c, float s, Mat3& out) {
    constexpr size_t a = kAcross0<K>;
    constexpr size_t b = kAcross1<K>;
    for (size_t r = 0; r < 3; ++r) {
        const float ma = m(r, a);
        const float mb = m(r, b);
        out(r, a) = ma * c + mb * s;
        out(r, b) = mb * c - ma * s;
        out(r, K) = m(r, K);
    }
}

// turnᵀ · x for the turn about e_K: the component along the axis stays.
template <size_t K>
Vec3 unturn(const Vec3& x, float c, float s) {
    constexpr size_t a = kAcross0<K>;
    constexpr size_t b = kAcross1<K>;
    Vec3 out;
    out[a] = c * x[a] + s * x[b];
    out[b] = c * x[b] - s * x[a];
    out[K] = x[K];
    return out;
}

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
        // A frame-axis hinge is a hinge: its joint velocity needs no dispatch on the type.
        const MotionVector vj = link.hinge_axis >= 0 ? MotionVector{vel[joint.dof_vel_index] * joint.axis, Vec3::zero()}
                                                     : joint_velocity(joint, vel + joint.dof_vel_index);
        PluckerTransform& l = local[i];
        const PluckerTransform& fixed = link.local_transform;
        const uint64_t parent = scene.parent_of(i);
        if (link.hinge_axis >= 0) {
            // A hinge about a frame axis: its turn changes two columns of the
            // frame it follows, and its world axis is a column of the pose.
            const float q = pos[joint.dof_pos_index];
            const float c = std::cos(q);
            const float s = std::sin(q);
            auto move_link = [&](auto axis) {
                constexpr size_t k = decltype(axis)::value;
                if (link.unrotated) {
                    l.rotation = principal_turn<k>(c, s);
                } else {
                    turn_columns<k>(fixed.rotation, c, s, l.rotation);
                }
                l.position = fixed.position;
                if (parent == 0) {
                    global[i] = l;
                } else if (link.unrotated) {
                    const PluckerTransform& up = global[parent];
                    PluckerTransform& g = global[i];
                    turn_columns<k>(up.rotation, c, s, g.rotation);
                    g.position = up.rotation * fixed.position + up.position;
                } else {
                    PluckerTransform::mul_transform_to(l, global[parent], global[i]);
                }
                if (write_axes) {
                    const PluckerTransform& g = global[i];
                    const Vec3 w{{g.rotation(0, k), g.rotation(1, k), g.rotation(2, k)}};
                    const Vec3 turn = korvane_math::cross(g.position, w);
                    float* out = world_axes.data() + 6 * joint.dof_vel_index;
                    for (size_t r = 0; r < 3; ++r) {
                        out[r] = w[r];
                        out[3 + r] = turn[r];
                    }
                }
                if (link.unrotated) {
                    // X·m = (Rᵀ ω; Rᵀ (v − p × ω)) with R the turn alone.
                    const MotionVector& up = velocity[parent];
                    const Vec3 shifted = up.linear - korvane_math::cross(fixed.position, up.angular);
                    velocity[i] = MotionVector{unturn<k>(up.angular, c, s), unturn<k>(shifted, c, s)} + vj;
                } else {
                    velocity[i] = l.apply_motion(velocity[parent]) + vj;
                }
            };
            switch (link.hinge_axis) {
                case 0:
                    move_link(std::integral_constant<size_t, 0>{});
                    break;
                case 1:
                    move_link(std::integral_constant<size_t, 1>{});
                    break;
                default:
                    move_link(std::integral_constant<size_t, 2>{});
                    break;
            }
            joint_vel[i] = vj;
            continue;
        }
        // L = mul_transform(J, F); G = L for children of the world, else mul_transform(L, G_parent).
        const PluckerTransform motion = joint_transform(joint, pos + joint.dof_pos_index);
        if (joint.type == model::JointType::Hinge || joint.type == model::JointType::R3) {
            // A turning joint does not move the origin: p = p_F exactly, and
            // with the common unrotated joint frame R = R_J.
            if (link.unrotated) {
                l.rotation = motion.rotation;
            } else {
                PluckerTransform::mul_transform_to(motion, fixed, l);
            }
            l.position = fixed.position;
        } else {
            PluckerTransform::mul_transform_to(motion, fixed, l);
        }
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
