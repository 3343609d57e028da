#pragma once
// Gauss-Newton on one chain in one world: steps through the pseudo-inverse of
// the end-effector Jacobian, no damping and no acceptance test. The answer is
// the last configuration reached, an overshoot included.

#include <cstdint>
#include <span>

#include "velorin_ik/chain_kinematics.hpp"

namespace velorin_ik::gauss_newton {

struct GaussNewtonParams {
    uint64_t max_iter = 100;
    float step_size = 0.5f;
    float tolerance = 0.001f;
};

// Singular values not above this get no motion.
inline constexpr float kPseudoInverseThreshold = 0.001f;

// As damped_least_squares_ik.
IkResult gauss_newton_ik(const ChainContext& context, std::span<const float> initial, const PluckerTransform& base,
                         const IkTarget& target, const GaussNewtonParams& params, ObjectPools& pools);

}  // namespace velorin_ik::gauss_newton
