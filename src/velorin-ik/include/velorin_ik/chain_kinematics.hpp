#pragma once
// What both IK solvers share: the chain as they read it, its forward
// kinematics on the solver's own positions, the end-link Jacobian, the
// joint-limit clamp, the pose error and the chain's frames. Vectors come from
// the calling thread's object pools and go back when their guards drop.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "korvane_math/spatial/transform.hpp"
#include "korvane_math/vec.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/view/link_chain.hpp"

namespace velorin_ik {

using korvane_math::Quat;
using korvane_math::Vec3;
using korvane_math::spatial::PluckerTransform;
using velor_utils::mem::Guard;
using velor_utils::mem::ObjectPools;
using velorin_hl::model::apparent::Pose;
using velorin_hl::model::link_chain::LinkChain;

inline constexpr std::string_view kEmptyChain = "Empty chain";

// The model side of a solve: the low scene, the named model and the chain.
struct ChainContext {
    const velorin_core::model::LowPhyScene& scene;
    const velorin_hl::model::apparent::ApparentModel& apparent;
    const LinkChain& chain;
};

// The goal of one solve; with has_orientation other than 1 only the position counts.
struct IkTarget {
    uint32_t has_orientation = 1;
    Quat orientation = Quat::identity();
    Vec3 position = Vec3::zero();
    bool oriented() const { return has_orientation == 1; }
};

struct IkResult {
    Guard<std::vector<float>> positions;  // one per chain position coordinate
    uint64_t iterations = 0;
    float residual = 0.0f;
};

}  // namespace velorin_ik

namespace velorin_ik::utils {

// Six floats per velocity dof: the world motion axis (angular, then linear about the world origin).
using DofAxisSet = std::vector<float>;

struct IkForwardKinematicsResult {
    Guard<std::vector<PluckerTransform>> transforms;  // per chain low link, base to tip
    Guard<DofAxisSet> axes;                           // per chain velocity dof, in chain order
    // The last link's world transform as a pose.
    Pose end_link_pose() const;
};

// World transforms and dof axes of the chain's low links for the chain's own
// positions q (chain order), from the base frame.
IkForwardKinematicsResult ik_forward_kinematics(const velorin_core::model::LowPhyScene& scene,
                                                std::span<const uint64_t> low_links, std::span<const float> q,
                                                const PluckerTransform& base, ObjectPools& pools);

// The 6 x n Jacobian (column by column, angular rows first) of the world point
// p for the first n axes of a forward-kinematics result, into `out` (6n floats).
void compute_endlink_jacobian(std::span<const float> axes, size_t n, const Vec3& p, std::span<float> out);

// Clamps the first coordinate of every limited joint of the chain into its limit.
void ik_limit_dof_pos(const velorin_core::model::LowPhyScene& scene, std::span<const uint64_t> low_links,
                      std::span<float> q);

// Rotational error (shortest arc, as a rotation vector) then positional error
// of the end effector C = end_link ∘ offset toward the target.
std::array<float, 6> compute_target_error(const IkTarget& target, const Pose& end_link, const Pose& offset);

// The chain's frames for one solve: the base frame its first low link hangs
// from, and the end effector in the end link's low frame.
struct ChainFrames {
    PluckerTransform base = PluckerTransform::identity();
    Pose offset;
};

// From the world transform of the chain's base (the first named link's parent).
ChainFrames chain_frames(const ChainContext& context, const PluckerTransform& base_transform);

// Pose composition A ∘ B and the rotation of v by a unit quaternion.
Vec3 rotate(const Quat& q, const Vec3& v);
Pose compose(const Pose& a, const Pose& b);
// The end-effector point p_A + rotate(q_A, p_offset).
Vec3 end_effector_point(const Pose& end_link, const Pose& offset);

// The chain's position count, with every joint's coordinates (fatal for an empty chain).
size_t chain_position_count(const ChainContext& context);

// Where every solve starts: the chain's frames and counts, the solver's own
// copy of the initial positions with their forward kinematics, and the end
// effector's error toward the target.
struct SolveStart {
    ChainFrames frames;
    size_t count = 0;  // position coordinates
    // Velocity dofs stepped; each step lands on the position coordinate of
    // the same index, the chain's joints having one coordinate per dof.
    size_t n = 0;
    Guard<std::vector<float>> q;
    IkForwardKinematicsResult fk;
    Pose end;
    std::array<float, 6> error{};
};

// `initial` holds the chain's positions in chain order (fatal when its
// length differs); `base` is the world transform of the chain's base link.
SolveStart start_solve(const ChainContext& context, std::span<const float> initial, const PluckerTransform& base,
                       const IkTarget& target, ObjectPools& pools);

// The Euclidean norm of a pose error.
float error_norm(const std::array<float, 6>& e);

}  // namespace velorin_ik::utils
