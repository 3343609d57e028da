/*
 * Raises a link inertia whose moment about the centre of mass is too small to survive single
 * precision. An inertia stored about the link origin contains the parallel-axis term m·|c|², and a
 * tiny central moment far from the origin drowns in its rounding. The tensor is moved to the
 * centre of mass in double, its smallest eigenvalue is compared with a floor scaled by that term,
 * and the diagonal is lifted if needed.
 */
#include "velorin_core/model/inertia_resolution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velorin_core::model::inertia_resolution {

using korvane_math::spatial::RigidBodyInertia;

namespace {

constexpr double kFloatEpsilon = std::numeric_limits<float>::epsilon();

// m·|c|² in double, the size of the parallel-axis terms.
double shift_scale(const RigidBodyInertia& inertia) {
    double hh = 0.0;
    for (size_t r = 0; r < 3; ++r) hh += static_cast<double>(inertia.first_moment[r]) * inertia.first_moment[r];
    return hh / inertia.mass;
}

}  // namespace

// The first moment is m·c, so dividing by the mass gives c; the mass must be nonzero. With m = 2
// and c = (1, 0, 0), diag(0, 2, 2) is subtracted.
Sym3 about_com(const RigidBodyInertia& inertia) {
    Sym3 result{};
    const double m = inertia.mass;
    double c[3];
    for (size_t r = 0; r < 3; ++r) c[r] = static_cast<double>(inertia.first_moment[r]) / m;
    const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) {
            result[r][k] = static_cast<double>(inertia.inertia(r, k)) - m * ((r == k ? cc : 0.0) - c[r] * c[k]);
        }
    }
    return result;
}

double smallest_eigenvalue(const Sym3& a) {
    // The trigonometric solution of the characteristic cubic.
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    // A diagonal matrix is answered directly, which also keeps p from being zero in the divisions
    // below.
    if (off == 0.0) return std::min({a[0][0], a[1][1], a[2][2]});
    const double q = (a[0][0] + a[1][1] + a[2][2]) / 3.0;
    const double d0 = a[0][0] - q, d1 = a[1][1] - q, d2 = a[2][2] - q;
    const double p = std::sqrt((d0 * d0 + d1 * d1 + d2 * d2 + 2.0 * off) / 6.0);
    const double b01 = a[0][1] / p, b02 = a[0][2] / p, b12 = a[1][2] / p;
    const double b00 = d0 / p, b11 = d1 / p, b22 = d2 / p;
    const double det = b00 * (b11 * b22 - b12 * b12) - b01 * (b01 * b22 - b12 * b02) + b02 * (b01 * b12 - b11 * b02);
    // Rounding can push det / 2 just past ±1, where acos would return NaN.
    const double phi = std::acos(std::clamp(det / 2.0, -1.0, 1.0)) / 3.0;
    // phi lies in [0, π/3], so this angle gives the smallest root. For [[2,1,0],[1,2,0],[0,0,3]],
    // q = 7/3, p = 2/3 and phi = π/3, giving 7/3 - 4/3 = 1.
    return q + 2.0 * p * std::cos(phi + 2.0 * std::numbers::pi / 3.0);
}

RigidBodyInertia resolvable(const RigidBodyInertia& inertia) {
    if (!(inertia.mass > 0.0f) || !std::isfinite(inertia.mass)) return inertia;
    const double floor = kFloorRoundings * kFloatEpsilon * shift_scale(inertia);
    // A centre of mass at the origin gives a floor of zero, and nothing needs raising.
    if (!(floor > 0.0) || !std::isfinite(floor)) return inertia;
    const Sym3 com = about_com(inertia);
    const double smallest = smallest_eigenvalue(com);
    // Values at or below -floor exceed what rounding explains and are returned unchanged.
    if (!(smallest < floor && smallest > -floor)) return inertia;
    RigidBodyInertia raised = inertia;
    const float lift = static_cast<float>(floor - smallest);
    // Adding the same amount to the diagonal shifts each eigenvalue by it, so the smallest reaches
    // the floor and the principal axes stay put.
    for (size_t r = 0; r < 3; ++r) raised.inertia(r, r) += lift;
    return raised;
}

}  // namespace velorin_core::model::inertia_resolution
