/*
 * Integrates volume, first moment and inertia tensor of a triangle mesh by summing one signed
 * tetrahedron per triangle, each with its fourth corner at a shared reference point. The sums run
 * in double and are divided by the volume only at the end, so the result is per unit mass and a
 * mesh wound inward gives the same moments. The triangles must form a closed, consistently wound
 * surface for the parts outside the solid to cancel.
 */
#include <cmath>

#include "phys_inertia/inertia.hpp"

namespace phys_inertia {
namespace {

constexpr float kNegligibleCenter = 1e-5f;

// Σ_{i≤j} uᵢ uⱼ over the four corners.
float self_sum(const float u[4]) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        for (int j = i; j < 4; ++j) sum += u[i] * u[j];
    }
    return sum;
}

// (Σ uᵢ)(Σ vᵢ) + Σ uᵢ vᵢ.
float cross_sum(const float u[4], const float v[4]) {
    float su = 0.0f, sv = 0.0f, suv = 0.0f;
    for (int i = 0; i < 4; ++i) {
        su += u[i];
        sv += v[i];
        suv += u[i] * v[i];
    }
    return su * sv + suv;
}

}  // namespace

// Gives the tensor per unit mass about the coordinate origin, not about the tetrahedron's own
// centre. With corners at the origin and at 1 on each axis, every self sum is 1, so the diagonal
// is 0.2 and each product entry is -0.05.
Mat3 tetrahedron(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    const float x[4] = {p0[0], p1[0], p2[0], p3[0]};
    const float y[4] = {p0[1], p1[1], p2[1], p3[1]};
    const float z[4] = {p0[2], p1[2], p2[2], p3[2]};
    const float sxx = self_sum(x), syy = self_sum(y), szz = self_sum(z);
    const float ixy = -0.05f * cross_sum(x, y), ixz = -0.05f * cross_sum(x, z), iyz = -0.05f * cross_sum(y, z);
    return Mat3{{(syy + szz) * 0.1f, ixy, ixz, ixy, (sxx + szz) * 0.1f, iyz, ixz, iyz, (sxx + syy) * 0.1f}};
}

// Positive or negative by winding: unit points on x, y, z seen from the origin give 1/6, and
// swapping two of them gives -1/6. Widening before the subtraction keeps the small differences of
// a far mesh.
double signed_volume(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& reference) {
    double p[3][3];
    for (size_t k = 0; k < 3; ++k) {
        p[0][k] = double(a[k]) - reference[k];
        p[1][k] = double(b[k]) - reference[k];
        p[2][k] = double(c[k]) - reference[k];
    }
    return (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) + p[0][1] * (p[1][2] * p[2][0] - p[1][0] * p[2][2]) +
            p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
           6.0;
}

void MeshAccumulator::add(const Vec3& a, const Vec3& b, const Vec3& c) {
    // Corners relative to the reference, in double; the fourth corner is the reference.
    double p[3][3];
    for (size_t k = 0; k < 3; ++k) {
        p[0][k] = double(a[k]) - reference_[k];
        p[1][k] = double(b[k]) - reference_[k];
        p[2][k] = double(c[k]) - reference_[k];
    }
    const double v = signed_volume(a, b, c, reference_);
    volume_ += v;
    // The tetrahedron's closed forms with one corner at zero (see tetrahedron()).
    double self[3], sum[3];
    for (size_t k = 0; k < 3; ++k) {
        const double u0 = p[0][k], u1 = p[1][k], u2 = p[2][k];
        self[k] = u0 * u0 + u1 * u1 + u2 * u2 + u0 * u1 + u0 * u2 + u1 * u2;
        sum[k] = u0 + u1 + u2;
    }
    // Hides the free function of the same name; the fourth corner is zero and adds no term.
    auto cross_sum = [&](size_t i, size_t j) {
        return sum[i] * sum[j] + p[0][i] * p[0][j] + p[1][i] * p[1][j] + p[2][i] * p[2][j];
    };
    tensor_[0] += v * 0.1 * (self[1] + self[2]);
    tensor_[1] += v * -0.05 * cross_sum(0, 1);
    tensor_[2] += v * -0.05 * cross_sum(0, 2);
    tensor_[3] += v * 0.1 * (self[0] + self[2]);
    tensor_[4] += v * -0.05 * cross_sum(1, 2);
    tensor_[5] += v * 0.1 * (self[0] + self[1]);
    for (size_t k = 0; k < 3; ++k) first_moment_[k] += v / 4.0 * sum[k];
}

Inertia MeshAccumulator::finish() const {
    // A flat mesh encloses nothing, and the divisions below need a non-zero volume.
    if (volume_ == 0.0) return Inertia{std::nullopt, std::nullopt, Vec3::zero()};
    // The centre relative to the reference, and the tensor moved there from the reference.
    const double r[3] = {first_moment_[0] / volume_, first_moment_[1] / volume_, first_moment_[2] / volume_};
    const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    // Packed order of the six stored entries: xx, xy, xz, yy, yz, zz.
    static constexpr size_t kRow[6] = {0, 0, 0, 1, 1, 2}, kColumn[6] = {0, 1, 2, 1, 2, 2};
    Mat3 tensor{};
    for (size_t i = 0; i < 6; ++i) {
        const size_t row = kRow[i], column = kColumn[i];
        // Parallel axis theorem per unit mass. A unit cube centred 2 along x from the reference
        // has yy = 1/6 + 4; rr - r[1] * r[1] = 4 is taken off, leaving 1/6.
        const float value = float(tensor_[i] / volume_ - ((row == column ? rr : 0.0) - r[row] * r[column]));
        tensor(row, column) = value;
        tensor(column, row) = value;
    }
    const Vec3 c{{float(reference_[0] + r[0]), float(reference_[1] + r[1]), float(reference_[2] + r[2])}};
    const Diagonal principal = diagonalize(tensor);
    Inertia out;
    out.principal_inertia = principal.diagonal;
    out.rotation = significant_rotation(principal.rotation);
    // The moments stay about the computed centre even when it is too near the origin to be
    // reported.
    if (std::fabs(c[0]) >= kNegligibleCenter || std::fabs(c[1]) >= kNegligibleCenter ||
        std::fabs(c[2]) >= kNegligibleCenter) {
        out.center_of_mass = c;
    }
    return out;
}

Inertia mesh(std::span<const std::array<Vec3, 3>> triangles) {
    MeshAccumulator accumulator;
    for (const auto& t : triangles) accumulator.add(t[0], t[1], t[2]);
    return accumulator.finish();
}

}  // namespace phys_inertia
