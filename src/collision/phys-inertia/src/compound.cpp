#include <cmath>

#include "phys_inertia/inertia.hpp"

namespace phys_inertia {
namespace {

constexpr float kNegligibleCenter = 1e-6f;
constexpr float kEmptyMoment = 0.1f;

// m·(|c|²·E − c·cᵀ), added with the given sign.
void add_parallel_axis(Mat3& tensor, float mass, const Vec3& c, float sign) {
    const float cc = korvane_math::dot(c, c);
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) tensor(r, k) += sign * mass * ((r == k ? cc : 0.0f) - c[r] * c[k]);
    }
}

}  // namespace

void InertiaTensorTransformer::add(const InertiaTensorTransformer& other) {
    const float total = mass + other.mass;
    center = (1.0f / total) * (mass * center + other.mass * other.center);
    for (size_t i = 0; i < 9; ++i) tensor.data[i] += other.tensor.data[i];
    mass = total;
}

void InertiaTensorTransformer::transform(const Quat& rotation, const Vec3& translation) {
    const Mat3 r = rotation.rotation_matrix();
    const Vec3 rotated_center = r * center;
    center = rotated_center + translation;
    tensor = r * tensor * korvane_math::transpose(r);
    if (!(translation == Vec3::zero())) {
        add_parallel_axis(tensor, mass, rotated_center, -1.0f);
        add_parallel_axis(tensor, mass, center, 1.0f);
    }
}

MassInertia compound(std::span<const CompoundPart> parts, bool zero_if_massless_part) {
    if (parts.empty())
        return {Inertia{std::nullopt, std::nullopt, Vec3{{kEmptyMoment, kEmptyMoment, kEmptyMoment}}}, 1.0f};
    InertiaTensorTransformer body;
    for (const CompoundPart& part : parts) {
        if (part.weight == 0.0f) {
            if (zero_if_massless_part) return {Inertia{std::nullopt, std::nullopt, Vec3::zero()}, 0.0f};
            continue;
        }
        InertiaTensorTransformer piece;
        const float scale = part.weight / part.resolved_mass;
        Mat3 tensor = Mat3::zero();
        for (size_t i = 0; i < 3; ++i) tensor(i, i) = part.principal_moments[i] * scale;
        if (part.has_orientation) {
            const Mat3 r = part.orientation.rotation_matrix();
            tensor = r * tensor * korvane_math::transpose(r);
        }
        piece.center = part.center_of_mass;
        if (!(part.center_of_mass == Vec3::zero())) add_parallel_axis(tensor, part.weight, part.center_of_mass, 1.0f);
        piece.tensor = tensor;
        piece.mass = part.weight;
        piece.transform(part.pose_rotation, part.pose_translation);
        body.add(piece);
    }
    const float total = body.mass;
    const Vec3 c = body.center;
    Mat3 tensor = body.tensor;
    if (!(c == Vec3::zero())) add_parallel_axis(tensor, total, c, -1.0f);
    const Diagonal principal = diagonalize(tensor);
    MassInertia out;
    out.mass = total;
    out.inertia.rotation = significant_rotation(principal.rotation);
    if (std::fabs(c[0]) >= kNegligibleCenter || std::fabs(c[1]) >= kNegligibleCenter ||
        std::fabs(c[2]) >= kNegligibleCenter) {
        out.inertia.center_of_mass = c;
    }
    out.inertia.principal_inertia = (1.0f / total) * principal.diagonal;
    return out;
}

}  // namespace phys_inertia
