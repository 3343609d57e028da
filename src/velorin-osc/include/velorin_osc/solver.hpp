#pragma once
// The operational-space controller: an immutable set of gains; each solve
// reads the chain's pose, Jacobian and joint state and the world's mass
// matrix and bias forces, and returns the chain's joint torques.

#include <array>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velor_utils/result.hpp"
#include "velorin_hl/model/view/link_chain.hpp"

namespace velorin_osc::solver {

using korvane_math::Mat3;
using korvane_math::Vec3;
using velorin_hl::model::link_chain::LinkChainRef;
using velorin_hl::model::view::InstanceState;

struct OscConfig {
    std::array<float, 6> kp{};  // position x, y, z, then orientation x, y, z
    float damping_ratio = 1.0f;
    float nullspace_kp = 10.0f;
    // False: the orientation rows get zero error and zero gain; only position is controlled.
    bool control_ori = true;
    bool uncouple_pos_ori = true;
};

struct OscResult {
    std::vector<float> torques;  // chain dof order
    float pos_error = 0.0f;
    float ori_error = 0.0f;
};

struct OscSolver {
    std::array<float, 6> kp{};  // task order: orientation, then position
    std::array<float, 6> kd{};
    OscConfig config;

    static OscSolver create(const OscConfig& config);

    // Fails with "Mass matrix should be invertible" or a nullspace target of
    // another length; a world never stepped holds no mass matrix (fatal).
    velor_utils::Result<OscResult> solve(const LinkChainRef& chain, const Vec3& target_pos, const Mat3& target_rot,
                                         std::span<const float> nullspace_target, const InstanceState& data) const;
    velor_utils::Result<OscResult> solve_axisangle(const LinkChainRef& chain, const Vec3& target_pos,
                                                   const Vec3& axis_angle, std::span<const float> nullspace_target,
                                                   const InstanceState& data) const;
};

}  // namespace velorin_osc::solver
