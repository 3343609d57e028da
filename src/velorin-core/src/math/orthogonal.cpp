/*
 * Builds unit vectors perpendicular to a given normal, either as a pair completing a frame or as a
 * fan of evenly spaced directions. The normal is expected to have unit length.
 */
#include "velorin_core/math/orthogonal.hpp"

#include <cmath>
#include <numbers>

namespace velorin_core::math {

using korvane_math::Vec3;

namespace {

Vec3 first_orthogonal(const Vec3& n) {
    // Switching reference keeps the cross product away from zero: for a unit n its length is at
    // least sqrt(1 - 0.81), about 0.44.
    const Vec3 reference = std::fabs(n.x()) < 0.9f ? Vec3::unit(0) : Vec3::unit(1);
    const Vec3 u = korvane_math::cross(n, reference);
    return (1.0f / korvane_math::norm(u)) * u;
}

// Rodrigues: R = cos θ I + (1 − cos θ) n nᵀ + sin θ [n]×.
Vec3 rotate_about(const Vec3& n, float angle, const Vec3& v) {
    if (angle == 0.0f) return v;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return c * v + ((1.0f - c) * korvane_math::dot(n, v)) * n + s * korvane_math::cross(n, v);
}

}  // namespace

std::pair<Vec3, Vec3> generate_orthogonal_unit_vectors(const Vec3& n) {
    const Vec3 u = first_orthogonal(n);
    return {u, korvane_math::cross(n, u)};
}

void generate_plannar_symmetric_unit_vectors(const Vec3& n, std::size_t count, std::vector<Vec3>& out) {
    out.clear();
    if (count == 0) return;
    const Vec3 u0 = first_orthogonal(n);
    out.reserve(count);
    out.push_back(u0);
    // The fan spans half a turn, since a direction and its opposite share a line: count 4 gives 0,
    // 45, 90 and 135 degrees.
    const float step = std::numbers::pi_v<float> / static_cast<float>(count);
    for (std::size_t k = 1; k < count; ++k) out.push_back(rotate_about(n, static_cast<float>(k) * step, u0));
}

}  // namespace velorin_core::math
