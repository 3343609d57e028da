/*
 * Writes constraint Jacobian rows by walking the dofs on a link's path and projecting each dof's
 * six-component motion axis onto the constraint direction. Contributions are added to the row,
 * never assigned, so a dof shared by both links of a pair receives both terms, and whatever the
 * row held beforehand stays in the sum.
 */
#include "velorin_core/pipeline/constraints/jacobi.hpp"

namespace velorin_core::pipeline::constraints::jacobi {

namespace {

// The first three axis components are angular and the last three linear.
Vec3 angular(std::span<const float, 6> axis) { return Vec3{{axis[0], axis[1], axis[2]}}; }
Vec3 linear(std::span<const float, 6> axis) { return Vec3{{axis[3], axis[4], axis[5]}}; }

}  // namespace

void add_to_row(std::span<float> row, uint64_t dof, float value) {
    if (dof >= row.size()) velor_utils::fatal(kDofBeyondRow);
    row[dof] += value;
}

uint64_t DofPath::count() const {
    uint64_t n = 0;
    for_each([&](uint64_t, std::span<const float, 6>) { ++n; });
    return n;
}

void LinkLinearConstraintJacobi::write_to_slice(std::span<float> row) const {
    DofPath{scene, path, axes}.for_each([&](uint64_t dof, std::span<const float, 6> axis) {
        add_to_row(row, dof, korvane_math::dot(direction, linear(axis)) + korvane_math::dot(moment, angular(axis)));
    });
}

void LinkPairLinearConstraintJacobi::write_to_slice(std::span<float> row) const {
    const Vec3 moment_a = korvane_math::cross(point_a, direction);
    dofs_a().for_each([&](uint64_t dof, std::span<const float, 6> axis) {
        add_to_row(row, dof,
                   -(korvane_math::dot(direction, linear(axis)) + korvane_math::dot(moment_a, angular(axis))));
    });
    project_b().write_to_slice(row);
}

// Since d · (w × p) = w · (p × d), the cross product turns the point's velocity into a moment on
// the angular part. For p = (2, 0, 0), d = (0, 1, 0) and a unit spin about z, the moment is (0, 0,
// 2) and the entry is 2.
LinkLinearConstraintJacobi LinkPairLinearConstraintJacobi::project_b() const {
    return {scene, path_b, axes, korvane_math::cross(point_b, direction), direction};
}

void LinkRotConstraintJacobi::write_to_slice(std::span<float> row) const {
    const Quat half_q2{0.5f * q2.x, 0.5f * q2.y, 0.5f * q2.z, 0.5f * q2.w};
    auto value_of = [&](std::span<const float, 6> axis) {
        // The axis enters as a pure quaternion between half of q2 and q1; its linear part is not
        // read, so a purely translational dof adds zero.
        const Quat e = (half_q2 * Quat{axis[0], axis[1], axis[2], 0.0f}) * q1;
        return scale * korvane_math::dot(direction, Vec3{{e.x, e.y, e.z}});
    };
    dofs_a().for_each([&](uint64_t dof, std::span<const float, 6> axis) { add_to_row(row, dof, value_of(axis)); });
    // Side b is subtracted here, whereas the linear pair subtracts side a.
    dofs_b().for_each([&](uint64_t dof, std::span<const float, 6> axis) { add_to_row(row, dof, -value_of(axis)); });
}

}  // namespace velorin_core::pipeline::constraints::jacobi
