#include "velorin_core/algorithm/forward_kinematics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "korvane_math/lane3.hpp"
#include "korvane_math/sincos.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/joint_kinematics.hpp"

namespace velorin_core::algorithm::forward_kinematics {

namespace {

inline constexpr std::string_view kKinematicsShorterThanLinks = "link kinematics shorter than the link table";
inline constexpr std::string_view kJointOutsideDofKinematics = "joint coordinates outside the dof kinematics";
inline constexpr std::string_view kDofPosTooShort = "dof pos shorter than the joints' coordinates";
inline constexpr std::string_view kDofOutsideAxes = "dof outside the subspace axes";
// Links whose sines and cosines are formed together before their poses.
constexpr size_t kSinCosBlock = 32;

inline constexpr std::string_view kBallOutsideDofKinematics = "ball joint outside the dof kinematics";

using korvane_math::Mat3;
using korvane_math::spatial::MotionVector;

// A turn about e_K and the two axes across it, in turning order.
template <size_t K>
constexpr size_t kAcross0 = (K + 1) % 3;
template <size_t K>
constexpr size_t kAcross1 = (K + 2) % 3;

using korvane_math::F32x4;
using korvane_math::Mask4;
using korvane_math::lane3::cross;
using korvane_math::lane3::load3_after;
using korvane_math::lane3::load4;
using korvane_math::lane3::store3;
using korvane_math::lane3::store3_pair;
using korvane_math::lane3::store4;
using korvane_math::lane3::sum3_each;

// A pose's twelve floats (rotation by rows, then position) are read and written as
// four-float runs across the record.
static_assert(sizeof(PluckerTransform) == 12 * sizeof(float) &&
              offsetof(PluckerTransform, position) == 9 * sizeof(float));
static_assert(sizeof(korvane_math::spatial::MotionVector) == 6 * sizeof(float));

// A turn by angle q (cosine c, sine s) about e_K in lanes. For a matrix row x,
// x·C + swap(x)·S is the row of the matrix times the turn; for a vector it is the
// turn's transpose times the vector: the two lanes across the axis mix, the lane
// along it stays (the same products and sums as the three-float forms).
template <size_t K>
struct LaneTurn {
    static constexpr int kA = static_cast<int>(kAcross0<K>);
    static constexpr int kB = static_cast<int>(kAcross1<K>);
    static constexpr int kK = static_cast<int>(K);
    F32x4 cos_part;  // c across the axis, 1 along it and in the fourth lane
    F32x4 sin_part;  // s at a, −s at b, 0 along the axis and in the fourth lane

    LaneTurn(float c, float s) {
        const Mask4 along{kK == 0 ? -1 : 0, kK == 1 ? -1 : 0, kK == 2 ? -1 : 0, -1};
        const F32x4 cs = korvane_math::splat(c);
        cos_part = along ? F32x4{1.0f, 1.0f, 1.0f, 1.0f} : cs;
        F32x4 sign{};
        sign[kA] = 1.0f;
        sign[kB] = -1.0f;
        sin_part = korvane_math::splat(s) * sign;
    }
    static F32x4 swap(F32x4 x) {
        constexpr int i0 = kA == 0 ? kB : (kB == 0 ? kA : 0);
        constexpr int i1 = kA == 1 ? kB : (kB == 1 ? kA : 1);
        constexpr int i2 = kA == 2 ? kB : (kB == 2 ? kA : 2);
        return __builtin_shufflevector(x, x, i0, i1, i2, 3);
    }
    F32x4 operator()(F32x4 x) const { return x * cos_part + swap(x) * sin_part; }
};

template <int I>
F32x4 unit_row() {
    return F32x4{I == 0 ? 1.0f : 0.0f, I == 1 ? 1.0f : 0.0f, I == 2 ? 1.0f : 0.0f, 0.0f};
}

// The three rows and the position of a pose.
struct LanePose {
    F32x4 row[3];
    F32x4 position;

    // The rows' fourth lanes hold the next row's first entry (the last one the position's):
    // nothing reads them, and a stored row's fourth float is overwritten by the next store.
    static LanePose load(const PluckerTransform& pose) {
        const float* d = pose.rotation.data;
        return {{load4(d), load4(d + 3), load4(d + 6)}, load3_after(d + 9)};
    }
    void store(PluckerTransform& pose) const {
        float* d = pose.rotation.data;
        store4(d, row[0]);
        store4(d + 3, row[1]);
        store4(d + 6, row[2]);
        store3(d + 9, position);
    }
    // R x + p, each row's sum in the order of the three-float product.
    F32x4 transform_point(F32x4 x) const { return sum3_each(row[0] * x, row[1] * x, row[2] * x) + position; }
    // R x.
    F32x4 rotate(F32x4 x) const { return sum3_each(row[0] * x, row[1] * x, row[2] * x); }
    // Rᵀ x: the rows weighted by x's lanes, in transpose_mul's order.
    F32x4 rotate_back(F32x4 x) const {
        return (row[0] * korvane_math::lane3::lane<0>(x) + row[1] * korvane_math::lane3::lane<1>(x)) +
               row[2] * korvane_math::lane3::lane<2>(x);
    }
    template <size_t K>
    F32x4 column() const {
        constexpr int k = static_cast<int>(K);
        const F32x4 first_two = __builtin_shufflevector(row[0], row[1], k, k + 4, k, k + 4);
        return __builtin_shufflevector(first_two, row[2], 0, 1, k + 4, 7);
    }
};

// The pose that applies a and then b, as PluckerTransform::mul_transform_to: row r of
// the rotation is b(r, 0)·(row 0 of a) + b(r, 1)·(row 1) + b(r, 2)·(row 2).
LanePose then(const LanePose& a, const PluckerTransform& b) {
    const float* rb = b.rotation.data;
    LanePose out;
    for (size_t r = 0; r < 3; ++r) {
        out.row[r] = (korvane_math::splat(rb[3 * r]) * a.row[0] + korvane_math::splat(rb[3 * r + 1]) * a.row[1]) +
                     korvane_math::splat(rb[3 * r + 2]) * a.row[2];
    }
    out.position = LanePose::load(b).transform_point(a.position);
    return out;
}

// The link of a frame-axis hinge in its parent: the fixed frame's rows turned (an
// unrotated frame's rows are the unit rows).
template <size_t K>
LanePose turned_frame(const model::Link& link, const LaneTurn<K>& turn) {
    const PluckerTransform& frame = link.local_transform;
    const F32x4 offset = load3_after(frame.position.data);
    if (link.unrotated) return {{turn(unit_row<0>()), turn(unit_row<1>()), turn(unit_row<2>())}, offset};
    return {
        {turn(load4(frame.rotation.data)), turn(load4(frame.rotation.data + 3)), turn(load4(frame.rotation.data + 6))},
        offset};
}

// The same for one hinge outside the kinematics loop.
PluckerTransform frame_axis_hinge_local(const model::Link& link, float angle) {
    float s = 0.0f;
    float c = 1.0f;
    korvane_math::sincos(angle, s, c);
    PluckerTransform out;
    switch (link.hinge_axis) {
        case 0:
            turned_frame(link, LaneTurn<0>(c, s)).store(out);
            break;
        case 1:
            turned_frame(link, LaneTurn<1>(c, s)).store(out);
            break;
        default:
            turned_frame(link, LaneTurn<2>(c, s)).store(out);
            break;
    }
    return out;
}

// A frame-axis hinge's link: its world pose, its velocity, its local pose and joint
// velocity (when those are not null) and its dof's world axis (when axis is not null).
// The turn changes two columns of the frame it follows, and the world axis is a column
// of the pose.
template <size_t K>
void move_frame_axis_hinge(const model::Link& link, uint64_t parent, float c, float s, float rate,
                           PluckerTransform* kept_local, PluckerTransform* global, MotionVector* velocity,
                           MotionVector* joint_velocity, size_t i, float* axis) {
    const LaneTurn<K> turn(c, s);
    const LanePose l = turned_frame(link, turn);
    const F32x4 offset = l.position;
    PluckerTransform unkept;
    PluckerTransform& local = kept_local != nullptr ? *kept_local : unkept;
    // Read again below only by a rotated frame's link.
    if (kept_local != nullptr || !link.unrotated) l.store(local);
    LanePose g;
    if (parent == 0) {
        g = l;
        g.store(global[i]);
    } else if (link.unrotated) {
        const LanePose up = LanePose::load(global[parent]);
        g = {{turn(up.row[0]), turn(up.row[1]), turn(up.row[2])}, up.transform_point(offset)};
        g.store(global[i]);
    } else {
        PluckerTransform::mul_transform_to(local, global[parent], global[i]);
        if (axis != nullptr) g = LanePose::load(global[i]);
    }
    if (axis != nullptr) {
        const F32x4 w = g.column<K>();
        store3_pair(axis, w, cross(g.position, w));
    }
    F32x4 unit{};
    unit[K] = 1.0f;
    const F32x4 along = korvane_math::splat(rate) * unit;  // the joint velocity's angular part: q̇ times the axis
    if (joint_velocity != nullptr) store3_pair(joint_velocity->data(), along, F32x4{});
    if (link.unrotated) {
        // X·m = (Rᵀ ω; Rᵀ (v − p × ω)) with R the turn alone.
        const float* up = velocity[parent].data();
        const F32x4 angular = load4(up);  // the fourth lane (v's first) is neither read nor kept
        const F32x4 shifted = load3_after(up + 3) - cross(offset, angular);
        store3_pair(velocity[i].data(), turn(angular) + along, turn(shifted));
    } else {
        velocity[i] =
            local.apply_motion(velocity[parent]) + MotionVector{Vec3{{along[0], along[1], along[2]}}, Vec3::zero()};
    }
}

using model::joint::kinematics::joint_transform;

// A hinge's turn about its unit axis a, axis_angle_matrix's entries with the same products and
// sums: row r is (t a_r) a, plus c on the diagonal and ±s a across it. Formed in lanes, not
// through a matrix in memory, whose scalar stores the rows' four-float loads would wait on.
LanePose hinge_turn(const Vec3& a, float angle) {
    if (angle == 0.0f) return {{unit_row<0>(), unit_row<1>(), unit_row<2>()}, F32x4{}};
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const F32x4 axis = korvane_math::lane3::load3(a);
    const F32x4 sa = korvane_math::splat(s) * axis;
    const F32x4 across0{c, -sa[2], sa[1], 0.0f};
    const F32x4 across1{sa[2], c, -sa[0], 0.0f};
    const F32x4 across2{-sa[1], sa[0], c, 0.0f};
    return {{korvane_math::splat(t * a[0]) * axis + across0, korvane_math::splat(t * a[1]) * axis + across1,
             korvane_math::splat(t * a[2]) * axis + across2},
            F32x4{}};
}

// The link of any other joint (free bodies' translations and turns, balls, slides,
// hinges about other axes): its world pose, its velocity X·v_parent + v_J, its local
// pose and joint velocity (when those are not null) and, when axes is not null, its
// dofs' world axes (subspace: the joint's first dof's subspace axis). L = J then F (a
// turn keeps p_F, and an unrotated frame R_J), G = L then G_parent.
void move_link(const model::Link& link, const model::Joint& joint, const float* q, const float* qd, uint64_t parent,
               PluckerTransform* local, PluckerTransform* global, MotionVector* velocity,
               MotionVector* joint_velocity_out, size_t i, const float* subspace, float* axes) {
    // v_J in lanes, joint_velocity's products: kept in registers, not stored and read back.
    const bool turning = joint.type == model::JointType::Hinge || joint.type == model::JointType::R3;
    const bool along_axis = joint.type == model::JointType::Hinge || joint.type == model::JointType::Slide;
    const F32x4 rate = along_axis ? korvane_math::splat(qd[0]) * korvane_math::lane3::load3(joint.axis)
                                  : korvane_math::lane3::load3(qd);
    const F32x4 vj_angular = turning ? rate : F32x4{};
    const F32x4 vj_linear = turning ? F32x4{} : rate;
    const PluckerTransform& fixed = link.local_transform;
    LanePose l;
    if (joint.type == model::JointType::Hinge) {
        l = hinge_turn(joint.axis, q[0]);
        if (!link.unrotated) l = then(l, fixed);
    } else {
        const PluckerTransform motion = joint_transform(joint, q);
        l = LanePose::load(motion);
        if (!(turning && link.unrotated)) l = then(l, fixed);
    }
    if (turning) l.position = load3_after(fixed.position.data);
    if (local != nullptr) l.store(*local);
    LanePose g = l;
    if (parent != 0) g = then(l, global[parent]);
    g.store(global[i]);
    // X·m = (Rᵀ ω; Rᵀ (v − p × ω)), then + v_J. Fourth lanes are neither read nor kept.
    const float* up = velocity[parent].data();
    const F32x4 omega = load4(up);
    const F32x4 shifted = load3_after(up + 3) - cross(l.position, omega);
    store3_pair(velocity[i].data(), l.rotate_back(omega) + vj_angular, l.rotate_back(shifted) + vj_linear);
    if (joint_velocity_out != nullptr) store3_pair(joint_velocity_out->data(), vj_angular, vj_linear);
    if (axes == nullptr) return;
    for (uint64_t d = 0; d < joint.dof_count(); ++d) {
        // world_axis: turns (R ω_s; p × R ω_s), shifts (0; R v_s).
        const float* s = subspace + 6 * d;
        if (turning) {
            const F32x4 w = g.rotate(korvane_math::lane3::load3(s));
            store3_pair(axes + 6 * d, w, cross(g.position, w));
        } else {
            store3_pair(axes + 6 * d, F32x4{}, g.rotate(korvane_math::lane3::load3(s + 3)));
        }
    }
}

}  // namespace

using model::joint::kinematics::link_local_transform;

void forward_kinematics(const model::LowPhyScene& scene, data::LinkKinematics& link_kinematics,
                        data::GlobalTransforms& global_transforms, const data::DofKinematics& dof_kinematics,
                        std::span<float> world_axes, bool local_terms) {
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

    // The links go in blocks: first the sines and cosines of a block's frame-axis hinges,
    // four angles at a time, then the block's poses and velocities.
    alignas(16) float angles[kSinCosBlock];
    alignas(16) float sines[kSinCosBlock];
    alignas(16) float cosines[kSinCosBlock];
    for (size_t start = 1; start < n_links; start += kSinCosBlock) {
        const size_t end = std::min(n_links, start + kSinCosBlock);
        bool any_hinge = false;
        for (size_t i = start; i < end; ++i) {
            const model::Link& link = scene.links[i];
            angles[i - start] = link.hinge_axis >= 0 ? pos[scene.joints[link.joint].dof_pos_index] : 0.0f;
            any_hinge = any_hinge || link.hinge_axis >= 0;
        }
        for (size_t i = end - start; i % 4 != 0; ++i) angles[i] = 0.0f;
        // Only frame-axis hinges read them (free bodies and balls alone need none).
        for (size_t b = 0; any_hinge && b < end - start; b += 4) {
            const korvane_math::SinCos4 both = korvane_math::sincos4(korvane_math::lane3::load4(angles + b));
            store4(sines + b, both.sin);
            store4(cosines + b, both.cos);
        }
        for (size_t i = start; i < end; ++i) {
            const model::Link& link = scene.links[i];
            const model::Joint& joint = scene.joints[link.joint];
            PluckerTransform* l = local_terms ? local + i : nullptr;
            MotionVector* vj = local_terms ? joint_vel + i : nullptr;
            const uint64_t parent = scene.parent_of(i);
            if (link.hinge_axis >= 0) {
                const float c = cosines[i - start];
                const float s = sines[i - start];
                const float rate = vel[joint.dof_vel_index];
                float* axis = write_axes ? world_axes.data() + 6 * joint.dof_vel_index : nullptr;
                switch (link.hinge_axis) {
                    case 0:
                        move_frame_axis_hinge<0>(link, parent, c, s, rate, l, global, velocity, vj, i, axis);
                        break;
                    case 1:
                        move_frame_axis_hinge<1>(link, parent, c, s, rate, l, global, velocity, vj, i, axis);
                        break;
                    default:
                        move_frame_axis_hinge<2>(link, parent, c, s, rate, l, global, velocity, vj, i, axis);
                        break;
                }
                continue;
            }
            const uint64_t d0 = joint.dof_vel_index;
            const float* subspace = write_axes ? scene.subspace_axes.data() + 6 * d0 : nullptr;
            move_link(link, joint, pos + joint.dof_pos_index, vel + d0, parent, l, global, velocity, vj, i, subspace,
                      write_axes ? world_axes.data() + 6 * d0 : nullptr);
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
        // Frame-axis hinges as the kinematics loop turns them, so the poses are the same floats.
        const PluckerTransform l =
            link.hinge_axis >= 0 ? frame_axis_hinge_local(link, dof_pos[joint.dof_pos_index])
                                 : link_local_transform(link.local_transform,
                                                        joint_transform(joint, dof_pos.data() + joint.dof_pos_index));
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
