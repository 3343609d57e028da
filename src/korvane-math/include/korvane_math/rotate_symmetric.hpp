#pragma once
// A symmetric matrix turned into other axes.

#include "korvane_math/vec.hpp"

namespace korvane_math {

// R S Rᵀ for a symmetric S: T = R S, then the six entries T_i · R_j of the upper triangle.
constexpr SymMat3 rotate_symmetric(const Mat3& r, const SymMat3& s) {
    const float* d = s.data;
    Mat3 t{};
    for (size_t i = 0; i < 3; ++i) {
        t(i, 0) = r(i, 0) * d[0] + r(i, 1) * d[1] + r(i, 2) * d[2];
        t(i, 1) = r(i, 0) * d[1] + r(i, 1) * d[3] + r(i, 2) * d[4];
        t(i, 2) = r(i, 0) * d[2] + r(i, 1) * d[4] + r(i, 2) * d[5];
    }
    auto entry = [&](size_t i, size_t j) { return t(i, 0) * r(j, 0) + t(i, 1) * r(j, 1) + t(i, 2) * r(j, 2); };
    return SymMat3{{entry(0, 0), entry(0, 1), entry(0, 2), entry(1, 1), entry(1, 2), entry(2, 2)}};
}

}  // namespace korvane_math
