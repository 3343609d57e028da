/*
 * Computes signed distance and gradient in closed form for a sphere, capsule, cuboid and cylinder
 * centred on the origin, with y as the axis of the capsule and cylinder. Each sample first has
 * check vet the point, then returns a value that is negative inside, together with the outward
 * direction. signed_distance runs the same sample and drops the gradient, so it also fails where
 * only the gradient is undefined, as at the centre of a sphere.
 */
#include "phys_collision/sdf/analytic_fields.hpp"

#include <algorithm>
#include <cmath>

namespace phys_collision {
namespace {

constexpr float kDegenerate = 1.4210855e-14f;  // 2^-46

// Finiteness is tested on all axes first, because a NaN compares false with both bounds and would
// pass the second loop. Points exactly on the bounds are accepted.
velor_utils::Result<void, SdfFieldError> check(const Aabb3& bounds, const Vec3& p) {
    for (size_t axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(p[axis])) return velor_utils::error(SdfFieldError::InvalidInput);
    }
    for (size_t axis = 0; axis < 3; ++axis) {
        if (p[axis] < bounds.min[axis] || p[axis] > bounds.max[axis]) {
            return velor_utils::error(SdfFieldError::OutsideDomain);
        }
    }
    return {};
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Distance and unit direction away from the nearest point of a core (a
// point or a segment) shrunk by the radius.
SdfResult<SdfSample> rounded(const Vec3& q, float radius) {
    const float squared = korvane_math::dot(q, q);
    // The limit is on the squared length, so a q of length 2^-23 or less counts as lying on the
    // core, where no direction away from it exists.
    if (squared <= kDegenerate) return velor_utils::error(SdfFieldError::DegenerateGradient);
    const float length = std::sqrt(squared);
    return SdfSample{length - radius, (1.0f / length) * q};
}

template <class Field>
SdfResult<float> value_of(const Field& field, const Vec3& p) {
    const SdfResult<SdfSample> s = field.sample(p);
    if (!s) return velor_utils::error(s.error());
    return s->value;
}

}  // namespace

SdfResult<SdfSample> AnalyticSphereField::sample(const Vec3& p) const {
    if (auto ok = check(bounds, p); !ok) return velor_utils::error(ok.error());
    return rounded(p, radius);
}

SdfResult<SdfSample> AnalyticCapsuleField::sample(const Vec3& p) const {
    if (auto ok = check(bounds, p); !ok) return velor_utils::error(ok.error());
    // Subtracts the nearest point of the segment on the y axis. With half_height 1 and radius
    // 0.25, p = (0, 1.5, 0) gives q = (0, 0.5, 0) and a distance of 0.25.
    const Vec3 q{{p[0], p[1] - std::clamp(p[1], -half_height, half_height), p[2]}};
    return rounded(q, radius);
}

SdfResult<SdfSample> AnalyticCuboidField::sample(const Vec3& p) const {
    if (auto ok = check(bounds, p); !ok) return velor_utils::error(ok.error());
    const Vec3 q{
        {std::fabs(p[0]) - half_extents[0], std::fabs(p[1]) - half_extents[1], std::fabs(p[2]) - half_extents[2]}};
    const Vec3 m{{std::max(q[0], 0.0f), std::max(q[1], 0.0f), std::max(q[2], 0.0f)}};
    const float outside = korvane_math::norm(m);
    // One of the two terms is zero. For half extents of 1, p = (2, 0.5, 0) gives 0 + 1 = 1 and p =
    // (0.75, 0, 0) gives -0.25 + 0.
    const float value = std::min(std::max({q[0], q[1], q[2]}), 0.0f) + outside;
    auto sign = [&](size_t axis) { return p[axis] < 0.0f ? -1.0f : 1.0f; };
    Vec3 gradient{};
    // A point outside by a hair takes a face normal instead, which avoids dividing by a tiny
    // length.
    if (korvane_math::dot(m, m) > kDegenerate) {
        for (size_t axis = 0; axis < 3; ++axis) gradient[axis] = sign(axis) * m[axis] / outside;
    } else {
        // Inside or on the surface: the face of the largest q, x before y before z.
        size_t axis = 2;
        if (q[2] <= q[0] && q[0] >= q[1]) {
            axis = 0;
        } else if (q[2] <= q[1]) {
            axis = 1;
        }
        // A zero coordinate counts as positive, so the centre of a cube yields +x and not an
        // error.
        gradient[axis] = sign(axis);
    }
    if (!finite(gradient)) return velor_utils::error(SdfFieldError::DegenerateGradient);
    return SdfSample{value, gradient};
}

SdfResult<SdfSample> AnalyticCylinderField::sample(const Vec3& p) const {
    if (auto ok = check(bounds, p); !ok) return velor_utils::error(ok.error());
    const float rho_squared = p[0] * p[0] + p[2] * p[2];
    const float rho = std::sqrt(rho_squared);
    const float a = rho - radius;
    const float b = std::fabs(p[1]) - half_height;
    const float s = p[1] < 0.0f ? -1.0f : 1.0f;
    // With radius and half height 1, p = (4, 5, 0) has a = 3 and b = 4, so the value is 5 and the
    // gradient (0.6, 0.8, 0).
    const float value = std::min(std::max(a, b), 0.0f) +
                        std::sqrt(std::max(a, 0.0f) * std::max(a, 0.0f) + std::max(b, 0.0f) * std::max(b, 0.0f));
    Vec3 gradient{};
    if (a > 0.0f && b > 0.0f) {
        if (rho_squared <= kDegenerate) return velor_utils::error(SdfFieldError::DegenerateGradient);
        const float length = std::sqrt(a * a + b * b);
        gradient = Vec3{{(p[0] / rho) * a / length, s * b / length, (p[2] / rho) * a / length}};
    } else if (a >= b) {
        // The axis has no radial direction, so sampling there fails when the side is nearer than
        // the caps: radius 0.5 and half height 2 give a = -0.5 and b = -2 at the centre. Radius 2
        // and half height 0.5 reach the cap branch instead and give (0, 1, 0).
        if (rho_squared <= kDegenerate) return velor_utils::error(SdfFieldError::DegenerateGradient);
        gradient = Vec3{{p[0] / rho, 0.0f, p[2] / rho}};
    } else {
        gradient = Vec3{{0.0f, s, 0.0f}};
    }
    if (!finite(gradient)) return velor_utils::error(SdfFieldError::DegenerateGradient);
    return SdfSample{value, gradient};
}

SdfResult<float> AnalyticSphereField::signed_distance(const Vec3& p) const { return value_of(*this, p); }
SdfResult<float> AnalyticCapsuleField::signed_distance(const Vec3& p) const { return value_of(*this, p); }
SdfResult<float> AnalyticCuboidField::signed_distance(const Vec3& p) const { return value_of(*this, p); }
SdfResult<float> AnalyticCylinderField::signed_distance(const Vec3& p) const { return value_of(*this, p); }

}  // namespace phys_collision
