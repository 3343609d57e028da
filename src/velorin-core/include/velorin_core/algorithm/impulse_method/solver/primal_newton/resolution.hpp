#pragma once
// When a Newton direction is as small as float32 can tell: the solve has converged once its
// largest entry is below the tolerance, or within a few units in the last place of the
// largest velocity at hand (of the iterate or of the free motion). Below that, directions
// measure the rounding of the gradient rather than the distance to the minimiser, and a
// tolerance finer than float32 resolves would otherwise never be met.

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

inline constexpr float kResolutionUlps = 4.0f;

// The largest |x_i|; NaN entries are skipped.
inline float largest_magnitude(std::span<const float> x) {
    float largest = 0.0f;
    for (const float e : x) largest = std::max(largest, std::fabs(e));
    return largest;
}

// The smallest direction that still moves the iterate v, with free_largest the
// largest_magnitude of the free motion (it stays the same through a solve).
inline float step_resolution(std::span<const float> v, float free_largest) {
    return kResolutionUlps * std::numeric_limits<float>::epsilon() * std::max(largest_magnitude(v), free_largest);
}

inline bool direction_converged(float largest_entry, float tolerance, float resolution) {
    return largest_entry < tolerance || largest_entry <= resolution;
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
