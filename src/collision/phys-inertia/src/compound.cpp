#include <cmath>

#include "phys_inertia/inertia.hpp"

namespace phys_inertia {
namespace {

constexpr float kNegligibleCenter = 1e-6f;
constexpr float kEmptyMoment = 0.1f;

// A part placed in the body frame, in double: its mass, its centre and its
// rotational inertia about that centre.
struct PlacedPart {
    double mass = 0.0;
    double center[3] = {0.0, 0.0, 0.0};
    double about_center[3][3] = {};
};

PlacedPart place(const CompoundPart& part) {
    PlacedPart out;
    out.mass = part.weight;
    const double scale = double(part.weight) / double(part.resolved_mass);
    const Mat3 pose = part.pose_rotation.rotation_matrix();
    // The principal frame in the body frame: R_pose · R_principal.
    const Mat3 axes = part.has_orientation ? pose * part.orientation.rotation_matrix() : pose;
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (size_t a = 0; a < 3; ++a) sum += double(axes(r, a)) * (scale * part.principal_moments[a]) * axes(k, a);
            out.about_center[r][k] = sum;
        }
    }
    for (size_t r = 0; r < 3; ++r) {
        double placed = part.pose_translation[r];
        for (size_t a = 0; a < 3; ++a) placed += double(pose(r, a)) * part.center_of_mass[a];
        out.center[r] = placed;
    }
    return out;
}

}  // namespace

// Each part's tensor is taken about its own centre and shifted by the
// parallel-axis rule about the combined centre only once, with the part's
// offset from that centre, all in double: a body whose geometry sits far from
// its frame's origin keeps the moments about its centre of mass, which a sum
// of tensors about that origin would round away.
MassInertia compound(std::span<const CompoundPart> parts, bool zero_if_massless_part) {
    if (parts.empty())
        return {Inertia{std::nullopt, std::nullopt, Vec3{{kEmptyMoment, kEmptyMoment, kEmptyMoment}}}, 1.0f};
    double total = 0.0;
    double first_moment[3] = {0.0, 0.0, 0.0};
    for (const CompoundPart& part : parts) {
        if (part.weight == 0.0f) {
            if (zero_if_massless_part) return {Inertia{std::nullopt, std::nullopt, Vec3::zero()}, 0.0f};
            continue;
        }
        const PlacedPart placed = place(part);
        total += placed.mass;
        for (size_t r = 0; r < 3; ++r) first_moment[r] += placed.mass * placed.center[r];
    }
    const double c[3] = {first_moment[0] / total, first_moment[1] / total, first_moment[2] / total};
    double about_center[3][3] = {};
    for (const CompoundPart& part : parts) {
        if (part.weight == 0.0f) continue;
        const PlacedPart placed = place(part);
        const double d[3] = {placed.center[0] - c[0], placed.center[1] - c[1], placed.center[2] - c[2]};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (size_t r = 0; r < 3; ++r) {
            for (size_t k = 0; k < 3; ++k) {
                about_center[r][k] += placed.about_center[r][k] + placed.mass * ((r == k ? dd : 0.0) - d[r] * d[k]);
            }
        }
    }
    Mat3 tensor{};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) tensor(r, k) = float(about_center[r][k]);
    }
    const Diagonal principal = diagonalize(tensor);
    const Vec3 center{{float(c[0]), float(c[1]), float(c[2])}};
    const float mass = float(total);
    MassInertia out;
    out.mass = mass;
    out.inertia.rotation = significant_rotation(principal.rotation);
    if (std::fabs(center[0]) >= kNegligibleCenter || std::fabs(center[1]) >= kNegligibleCenter ||
        std::fabs(center[2]) >= kNegligibleCenter) {
        out.inertia.center_of_mass = center;
    }
    out.inertia.principal_inertia = (1.0f / mass) * principal.diagonal;
    return out;
}

}  // namespace phys_inertia
