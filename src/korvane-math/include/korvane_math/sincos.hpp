#pragma once
// Sines and cosines of four float32 angles at once: the angle less the nearest
// multiple of π/2 (π/2 in three parts, so the difference is exact for |x| below
// 8192), then minimax polynomials on [−π/4, π/4] and the quadrant's swap and
// signs. Within an ulp or so of the correctly rounded values. Lanes beyond 8192
// in magnitude, and non-finite ones, take std::sin and std::cos.

#include <cmath>
#include <cstdint>

#include "korvane_math/wide.hpp"

namespace korvane_math {

struct SinCos4 {
    F32x4 sin;
    F32x4 cos;
};

inline SinCos4 sincos4(F32x4 x) {
    constexpr float kTwoOverPi = 0.636619772367581343f;
    // π/2 = kPart1 + kPart2 + kPart3; kPart1 has eight significant bits, so k·kPart1 is exact.
    constexpr float kPart1 = 1.5703125f;
    constexpr float kPart2 = 4.837512969970703125e-4f;
    constexpr float kPart3 = 7.54978995489188216e-8f;
    constexpr float kRound = 12582912.0f;  // 1.5 · 2²³: adding it rounds to an integer
    constexpr float kLimit = 8192.0f;

    const F32x4 shifted = x * kTwoOverPi + kRound;
    const F32x4 k = shifted - kRound;
    const Mask4 quadrant = reinterpret_cast<Mask4>(shifted);  // k mod 4 in the low bits
    const F32x4 r = ((x - k * kPart1) - k * kPart2) - k * kPart3;
    const F32x4 r2 = r * r;
    const F32x4 sin_r = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
    const F32x4 cos_r = (1.0f - 0.5f * r2) +
                        r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
    // Quadrant q: sin x = (S, C, −S, −C)[q], cos x = (C, −S, −C, S)[q].
    const Mask4 swap = (quadrant & 1) != 0;
    const Mask4 sin_sign = (quadrant & 2) << 30;
    const Mask4 cos_sign = ((quadrant + 1) & 2) << 30;
    SinCos4 out{
        reinterpret_cast<F32x4>(reinterpret_cast<Mask4>(swap ? cos_r : sin_r) ^ sin_sign),
        reinterpret_cast<F32x4>(reinterpret_cast<Mask4>(swap ? sin_r : cos_r) ^ cos_sign),
    };
    const F32x4 magnitude = reinterpret_cast<F32x4>(reinterpret_cast<Mask4>(x) & 0x7fffffff);
    const Mask4 outside = ~(magnitude < kLimit);
    if (any(outside)) [[unlikely]] {
        for (int i = 0; i < 4; ++i) {
            if (outside[i] != 0) {
                out.sin[i] = std::sin(x[i]);
                out.cos[i] = std::cos(x[i]);
            }
        }
    }
    return out;
}

// One angle, the same floats as its lane of sincos4.
inline void sincos(float x, float& s, float& c) {
    const SinCos4 both = sincos4(F32x4{x, 0.0f, 0.0f, 0.0f});
    s = both.sin[0];
    c = both.cos[0];
}

}  // namespace korvane_math
