#include "velorin_core/pipeline/inertia_force/centre_basis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <cstring>

#include "velor_utils/slice.hpp"
#include "velorin_core/model/checked.hpp"

namespace velorin_core::pipeline::inertia_force {

namespace {

using korvane_math::Mat3;
using korvane_math::Vec3;

Vec3 axis_part(std::span<const float> world_axes, uint64_t dof, uint64_t part) {
    const uint64_t at = 6 * dof + part;
    return Vec3{{model::checked(world_axes, at), world_axes[at + 1], world_axes[at + 2]}};
}

// The articulation's turn link when it is a lone free body: a virtual shift link and its turn link.
std::optional<uint64_t> lone_free_body(const model::LowPhyScene& scene, const model::Articulation& articulation) {
    if (articulation.link_count != 2 || articulation.dof_count != 6) return std::nullopt;
    const uint64_t shift = articulation.link_start;
    const uint64_t turn = shift + 1;
    const model::Link& shift_link = model::checked(scene.links, shift);
    const model::Link& turn_link = model::checked(scene.links, turn);
    if (!shift_link.is_virtual || turn_link.is_virtual || turn_link.parent != shift) return std::nullopt;
    if (scene.joints[shift_link.joint].type != model::JointType::T3) return std::nullopt;
    if (scene.joints[turn_link.joint].type != model::JointType::R3) return std::nullopt;
    return turn;
}

bool undamped(const model::LowPhyScene& scene, const model::Articulation& articulation) {
    for (uint64_t d = articulation.dof_start; d < articulation.dof_start + 6; ++d) {
        if (model::checked(scene.dof_acc_dampings, d) != 0.0f) return false;
    }
    return true;
}

bool without_armature(std::span<const float> armatures, const model::LowPhyScene& scene, const CentreCandidate& body) {
    const model::Articulation& articulation = scene.articulations[body.articulation];
    const model::Link& turn = scene.links[body.turn_link];
    const model::Link& shift = scene.links[articulation.link_start];
    return model::checked(armatures, turn.joint) == 0.0f && model::checked(armatures, shift.joint) == 0.0f;
}

// The smallest moment of a symmetric tensor, bounded from below by its Gershgorin discs.
float smallest_moment_floor(const Mat3& moments) {
    float smallest = std::numeric_limits<float>::infinity();
    for (size_t col = 0; col < 3; ++col) {
        float off = 0.0f;
        for (size_t row = 0; row < 3; ++row) {
            if (row != col) off += std::fabs(moments(row, col));
        }
        smallest = std::min(smallest, moments(col, col) - off);
    }
    return smallest;
}

// Ī_c in the link frame: the compiled moments while the link still has the inertia they
// belong to, else those recovered from the tensor about the origin, while their rounding (a
// few float32 steps of m·|r|²) stays well below the smallest moment (bounded from below by
// the Gershgorin discs).
std::optional<Mat3> moments_about_centre(const CentreCandidateInput& input, uint64_t link,
                                         const algorithm::world_frame::LinkCentroid& body, const Vec3& r) {
    const auto moment = std::lower_bound(
        input.exact_moments.begin(), input.exact_moments.end(), link,
        [](const model::CentreMoment& m, uint64_t l) { return m.link < l; });
    if (moment != input.exact_moments.end() && moment->link == link && link < input.link_inertias.size() &&
        std::memcmp(&moment->about_origin, &input.link_inertias[link], sizeof(moment->about_origin)) == 0) {
        Mat3 ic{};
        for (size_t row = 0; row < 3; ++row)
            for (size_t col = 0; col < 3; ++col) ic(row, col) = moment->about_com(row, col);
        return ic;
    }
    Mat3 ic{};
    for (size_t col = 0; col < 3; ++col)
        for (size_t row = 0; row < 3; ++row) ic(row, col) = body.about_com[4 * col + row];
    constexpr float kRoundings = 64.0f * std::numeric_limits<float>::epsilon();
    if (!(smallest_moment_floor(ic) > kRoundings * body.mass * dot(r, r))) return std::nullopt;
    return ic;
}

// In the joint's velocities the origin's velocity, a vector turning with the body, takes
// explicit steps, and the centre drifts by about ω³·|r|·dt² a step (a 10 cm sphere rolling at
// 0.7 m/s with its frame 1 m off lost 6 % of its speed in 2 s, and in flight its centre
// wandered 10 cm). Only a frame within a tenth of the body's radius of gyration of its centre,
// where that drift stays below a part in a thousand of the body's own motion, keeps the
// joint's velocities, and with them the step without the centre's mappings and island copies.
bool near_enough_for_the_joint(const Mat3& about_com, float mass, const Vec3& r) {
    constexpr float kFrameToGyration = 0.01f;  // m·|r|² against the sum of the moments
    return mass * dot(r, r) <= kFrameToGyration * (about_com(0, 0) + about_com(1, 1) + about_com(2, 2));
}

}  // namespace

void find_centre_candidates(const CentreCandidateInput& input, std::vector<CentreCandidate>& out) {
    out.clear();
    const model::LowPhyScene& scene = input.scene;
    for (size_t a = 0; a < scene.articulations.size(); ++a) {
        const model::Articulation& articulation = scene.articulations[a];
        const std::optional<uint64_t> turn_link = lone_free_body(scene, articulation);
        if (!turn_link) continue;
        const algorithm::world_frame::LinkCentroid& centroid = model::checked(input.centroids, *turn_link);
        const Vec3 com{{centroid.com[0], centroid.com[1], centroid.com[2]}};
        // At its centre the joint's velocities already are the centre's.
        if (com == Vec3::zero() || !(centroid.mass > 0.0f) || !undamped(scene, articulation)) continue;
        const std::optional<Mat3> about_com = moments_about_centre(input, *turn_link, centroid, com);
        if (!about_com || near_enough_for_the_joint(*about_com, centroid.mass, com)) continue;
        out.push_back({a, *turn_link, articulation.dof_start,
                       scene.joints[scene.links[articulation.link_start].joint].dof_pos_index, com, *about_com,
                       centroid.mass});
    }
}

void find_centred_bodies(const CentredBodyInput& input, std::vector<CentredBody>& out) {
    out.clear();
    for (const CentreCandidate& candidate : input.candidates) {
        if (!without_armature(input.armatures, input.scene, candidate)) continue;
        const korvane_math::spatial::PluckerTransform& pose =
            model::checked(input.world_transforms, candidate.turn_link);
        const Vec3 r = pose.rotation * candidate.com;
        CentredBody body;
        body.articulation = candidate.articulation;
        body.dof = candidate.dof;
        body.position = candidate.position;
        const float m = candidate.mass;
        Vec3 e[3];
        Vec3 axes[3];
        for (uint64_t k = 0; k < 3; ++k) {
            e[k] = axis_part(input.world_axes, body.dof + k, 3);
            axes[k] = axis_part(input.world_axes, body.dof + 3 + k, 0);
            body.lever[k] = r[k];
            for (uint64_t i = 0; i < 3; ++i) {
                body.axes[3 * k + i] = e[k][i];
                body.axes[9 + 3 * k + i] = axes[k][i];
            }
        }
        const Mat3 inertia = pose.rotation * candidate.about_com * korvane_math::transpose(pose.rotation);
        Vec3 w = Vec3::zero();
        for (uint64_t k = 0; k < 3; ++k) w += model::checked(input.dof_velocities, body.dof + 3 + k) * axes[k];
        // The centre's own motion: it keeps its velocity while nothing acts on it, whatever the
        // turn does (step_about_centre moves it so), and the turn is Euler's. Held, the body
        // steps in its joint's coordinates, and the bias is theirs: the swing joins it.
        const Vec3 swing = m * cross(w, cross(w, r));
        Vec3 force = -m * input.gravity;
        Vec3 moment = cross(w, inertia * w);
        if (!input.external_forces.empty()) {
            const korvane_math::spatial::ForceVector& applied =
                model::checked(input.external_forces, candidate.turn_link);
            const Vec3 linear = pose.rotation * applied.linear;
            force -= linear;
            moment -= pose.rotation * applied.angular - cross(r, linear);
        }
        for (uint64_t i = 0; i < 36; ++i) body.mass_block[i] = 0.0f;
        for (uint64_t i = 0; i < 3; ++i) {
            body.bias[i] = dot(e[i], force);
            body.swing[i] = dot(e[i], swing);
            body.bias[3 + i] = dot(axes[i], moment);
            for (uint64_t k = 0; k < 3; ++k) {
                body.shift[3 * i + k] = dot(e[i], cross(axes[k], r));
                body.mass_block[6 * i + k] = m * dot(e[i], e[k]);
                body.mass_block[6 * (3 + i) + 3 + k] = dot(axes[i], inertia * axes[k]);
            }
        }
        out.push_back(body);
    }
}

void velocities_to_centre(const CentredBody& body, float* six) {
    for (uint64_t i = 0; i < 3; ++i) {
        const float* b = body.shift + 3 * i;
        six[i] += b[0] * six[3] + b[1] * six[4] + b[2] * six[5];
    }
}

void velocities_from_centre(const CentredBody& body, float* six) {
    for (uint64_t i = 0; i < 3; ++i) {
        const float* b = body.shift + 3 * i;
        six[i] -= b[0] * six[3] + b[1] * six[4] + b[2] * six[5];
    }
}

void step_about_centre(const CentredBody& body, std::span<float> positions, std::span<float> velocities, float dt) {
    velor_utils::slice::check(body.position, 3, positions.size());
    velor_utils::slice::check(body.dof, 6, velocities.size());
    const Vec3 r{{body.lever[0], body.lever[1], body.lever[2]}};
    Vec3 w = Vec3::zero();
    for (uint64_t k = 0; k < 3; ++k)
        w += velocities[body.dof + 3 + k] * Vec3{{body.axes[9 + 3 * k], body.axes[10 + 3 * k], body.axes[11 + 3 * k]}};
    // The turn's step is the quaternion's: q ⊗ (1, ω dt / 2), normalised, which carries r to
    // r + s with s = (ω dt × r + (dt² / 2) ω × (ω × r)) / (1 + |ω dt|² / 4), formed without
    // the difference of two levers.
    const Vec3 wr = cross(w, r);
    const Vec3 swing = (dt * wr + (0.5f * dt * dt) * cross(w, wr)) * (1.0f / (1.0f + 0.25f * dt * dt * dot(w, w)));
    // The origin went along v − ω × r; the centre goes along v: the origin follows it, less
    // the swing of the lever, and takes the velocity of the lever's new end.
    const Vec3 move = dt * wr - swing;
    const Vec3 speed = cross(w, swing);
    for (uint64_t i = 0; i < 3; ++i) {
        const Vec3 e{{body.axes[3 * i], body.axes[3 * i + 1], body.axes[3 * i + 2]}};
        positions[body.position + i] += dot(e, move);
        velocities[body.dof + i] -= dot(e, speed);
    }
}

void forces_to_centre(const CentredBody& body, float* six) {
    const float* b = body.shift;
    for (uint64_t k = 0; k < 3; ++k) six[3 + k] -= b[k] * six[0] + b[3 + k] * six[1] + b[6 + k] * six[2];
}

}  // namespace velorin_core::pipeline::inertia_force
