/*
 * Finds the principal moments of a symmetric 3x3 tensor by Jacobi steps, with the accumulated turn
 * held as a quaternion. Each pass rebuilds the rotated tensor from the untouched input, so
 * rounding does not pile up in the matrix, then turns about one axis to cancel the largest
 * off-diagonal entry. The moments are not sorted.
 */
#include <cmath>

#include "phys_inertia/inertia.hpp"

namespace phys_inertia {
namespace {

constexpr int kMaxIterations = 24;
constexpr float kConvergedRatio = 4000000.0f;
constexpr float kSmallAngleW = 1000.0f;

Quat normalized(const Quat& q) {
    const float n = q.norm();
    return Quat{q.x / n, q.y / n, q.z / n, q.w / n};
}

void set_component(Quat& q, int axis, float value) {
    if (axis == 0) q.x = value;
    if (axis == 1) q.y = value;
    if (axis == 2) q.z = value;
}

}  // namespace

Diagonal diagonalize(const Mat3& m) {
    Quat q = Quat::identity();
    Mat3 d = m;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        const Mat3 r = q.rotation_matrix();
        d = korvane_math::transpose(r) * m * r;
        const float d01 = std::fabs(d(0, 1)), d02 = std::fabs(d(0, 2)), d12 = std::fabs(d(1, 2));
        int axis = 2;
        if (d12 > d02 && d12 > d01) {
            axis = 0;
        } else if (d02 > d01) {
            axis = 1;
        }
        const int a1 = (axis + 1) % 3, a2 = (a1 + 1) % 3;
        const float off = d(a1, a2);
        // Leaves before q changes, so d and q still agree; a diagonal input stops on the first
        // pass with the identity.
        if (off == 0.0f || std::fabs(d(a1, a1) - d(a2, a2)) > kConvergedRatio * std::fabs(off)) break;
        const float w = (d(a1, a1) - d(a2, a2)) / (2.0f * off);
        Quat step{0.0f, 0.0f, 0.0f, 1.0f};
        if (std::fabs(w) > kSmallAngleW) {
            set_component(step, axis, 1.0f / (4.0f * w));
        } else {
            // t is the tangent of the turn and h its cosine. Equal diagonals give w = 0, t = 1, h
            // = 0.707: a turn of 45 degrees.
            const float t = 1.0f / (std::fabs(w) + std::sqrt(w * w + 1.0f));
            const float h = 1.0f / std::sqrt(t * t + 1.0f);
            set_component(step, axis, std::copysign(std::sqrt((1.0f - h) / 2.0f), w));
            step.w = std::sqrt((1.0f + h) / 2.0f);
        }
        q = normalized(q * step);
    }
    return {Vec3{{d(0, 0), d(1, 1), d(2, 2)}}, q};
}

Diagonal compute_diagonal_inertia(float xx, float xy, float xz, float yy, float yz, float zz) {
    return diagonalize(Mat3{{xx, xy, xz, xy, yy, yz, xz, yz, zz}});
}

std::optional<Quat> significant_rotation(const Quat& q) {
    // q and -q are the same rotation, hence fabs; fmin keeps a w rounded above 1 from making acos
    // return NaN.
    const float angle = 2.0f * std::acos(std::fmin(std::fabs(q.w), 1.0f));
    if (angle < kNegligibleRotation) return std::nullopt;
    return q;
}

}  // namespace phys_inertia
