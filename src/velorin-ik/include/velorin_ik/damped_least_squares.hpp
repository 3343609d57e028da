#pragma once
// Damped least squares (Levenberg-Marquardt) on one chain in one world: a
// fixed damping and step, or a gain-ratio rule that accepts or rejects each
// trial and moves the damping. The answer is the best configuration met.
// A Cholesky factor of the damped normal equations that fails (with more
// joints than error rows they are singular once λ² is below float
// resolution) doubles λ and factorises again; only a matrix that no damping
// up to the ceiling makes positive definite ends the solve.

#include <cstdint>
#include <span>

#include "velorin_ik/chain_kinematics.hpp"

namespace velorin_ik::damped_least_squares {

struct DlsParams {
    uint64_t max_iter = 100;  // accepted steps at most
    float tolerance = 0.001f;
    float step_size = 0.5f;  // without adaptive damping
    float damping = 0.001f;  // λ; the normal equations get λ²
    float position_weight = 1.0f;
    float orientation_weight = 1.0f;
    bool adaptive_damping = true;
};

inline constexpr float kShrink = 0.33333334f;
inline constexpr float kDampingFloor = 1e-7f;
inline constexpr float kGrowth = 2.0f;
inline constexpr float kDampingCeiling = 10000.0f;
inline constexpr float kRejectBelow = 0.25f;
inline constexpr float kShrinkAbove = 0.75f;
inline constexpr uint64_t kTrialsPerIteration = 3;

// `initial` holds the chain's positions in chain order (fatal when its length
// differs); `base` is the world transform of the chain's base link.
IkResult damped_least_squares_ik(const ChainContext& context, std::span<const float> initial,
                                 const PluckerTransform& base, const IkTarget& target, const DlsParams& params,
                                 ObjectPools& pools);

}  // namespace velorin_ik::damped_least_squares
