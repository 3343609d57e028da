#pragma once
// Three-vectors in the first three lanes of a four-lane value: a cross product is
// three shuffles and two products, a matrix row one load. The products and sums are
// those of the three-float forms, in the same order, so the results are the same floats.

#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "korvane_math/wide.hpp"

namespace korvane_math::lane3 {

inline F32x4 load4(const float* p) {
    F32x4 out;
    std::memcpy(&out, p, sizeof(out));
    return out;
}
inline void store4(float* p, F32x4 v) { std::memcpy(p, &v, sizeof(v)); }
inline F32x4 load3(const float* p) { return F32x4{p[0], p[1], p[2], 0.0f}; }
inline F32x4 load3(const Vec3& v) { return load3(v.data); }
// p[0..2] where p[3] may be read: one load, the fourth lane cleared.
inline F32x4 load3_of_4(const float* p) {
    return reinterpret_cast<F32x4>(reinterpret_cast<Mask4>(load4(p)) & Mask4{-1, -1, -1, 0});
}
// p[0..2] where p[−1] may be read.
inline F32x4 load3_after(const float* p) { return __builtin_shufflevector(load4(p - 1), F32x4{}, 1, 2, 3, 4); }
// Lanes 0..2 to p[0..2] where p[3] may be written (it is, with lane 3).
inline void store3_over(float* p, F32x4 v) { store4(p, v); }
// Lanes 0..2 to p[0..2] alone: a two-float and a one-float store.
inline void store3(float* p, F32x4 v) {
#if defined(__SSE__)
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
#else
    const float low[2] = {v[0], v[1]};
    std::memcpy(p, low, sizeof(low));
    p[2] = v[2];
#endif
}
// Two three-vectors back to back in p[0..5].
inline void store3_pair(float* p, F32x4 first, F32x4 next) {
    store3_over(p, first);
    store3(p + 3, next);
}

template <int I>
F32x4 lane(F32x4 v) {
    return __builtin_shufflevector(v, v, I, I, I, I);
}
inline F32x4 yzx(F32x4 v) { return __builtin_shufflevector(v, v, 1, 2, 0, 3); }
// The same products and differences as the three-float cross product.
inline F32x4 cross(F32x4 a, F32x4 b) { return yzx(a * yzx(b) - yzx(a) * b); }
inline float sum3(F32x4 v) { return v[0] + v[1] + v[2]; }
inline float dot(F32x4 a, F32x4 b) { return sum3(a * b); }
// (sum3(a), sum3(b), sum3(c), ·) by a lane transpose: the same sums as three sum3.
inline F32x4 sum3_each(F32x4 a, F32x4 b, F32x4 c) {
    const F32x4 xy_ab = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const F32x4 z_ab = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const F32x4 x = __builtin_shufflevector(xy_ab, c, 0, 1, 4, 4);
    const F32x4 y = __builtin_shufflevector(xy_ab, c, 2, 3, 5, 5);
    const F32x4 z = __builtin_shufflevector(z_ab, c, 0, 1, 6, 6);
    return (x + y) + z;
}

}  // namespace korvane_math::lane3
