#pragma once
// A lone free body whose centre of mass lies off its frame is solved in the velocity
// of its centre and its turn, rather than in its joint's velocity of the frame's origin
// and turn. Its mass block is then diag(m, Ī_c) with nothing of m·d² beside Ī_c, which
// float32 cannot hold once m·d² dwarfs it (d from the origin to the centre). Only the
// island's copies change basis: the world's arrays and mass blocks stay in the joint's
// velocities.
//
// With B the 3 × 3 map from turn to the centre's extra speed (B_ik = e_i · (a_k × r), e
// the shift axes, a the turn axes, r from origin to centre): u = v + B ω, a force's
// turn entries f_t − Bᵀ f_s, a row's turn entries J_t − J_s B.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "korvane_math/vec.hpp"
#include "velorin_core/algorithm/world_frame_dynamics.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/centre_moments.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::pipeline::inertia_force {

struct CentredBody {
    uint64_t articulation = 0;
    uint64_t dof = 0;       // the first of its six: three shifts, then three turns
    uint64_t position = 0;  // the first of its seven coordinates: the origin, then the turn's quaternion
    float shift[9];         // B, row-major
    float lever[3];         // r, from the origin to the centre, world axes, at the step's start
    float axes[18];         // e, then a: the world axes of its three shifts and its three turns
    float mass_block[36];
    float bias[6];
    // The shift entries of the force that swings the centre along ω × (ω × r) at zero joint
    // acceleration: the bias leaves it out, as the body steps about its centre, unless it is held.
    float swing[3];
    // Whether equality rows reach it this step: it then steps as its joint's coordinates do,
    // the path of the point they hold being theirs, not its centre's.
    bool held = false;
    bool solved_in_centre = false;  // set when its island was laid out in these velocities
};

// Per world: the bodies of this step, written by the mass-matrix stage.
class CentredBodies final : public data::DataImpl<CentredBodies> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::inertia_force::CentredBodies";
    std::vector<CentredBody> bodies;  // ascending dofs
    // The row buffers' arrays while their rows are rewritten.
    std::vector<uint64_t> columns;
    std::vector<uint64_t> offsets;
    std::vector<float> values;
};

// A lone free body without damping whose centre lies off its frame, beyond what the joint's
// velocities serve, as its inertia and the scene have it: none of it depends on the pose.
struct CentreCandidate {
    uint64_t articulation = 0;
    uint64_t turn_link = 0;
    uint64_t dof = 0;       // the first of its six
    uint64_t position = 0;  // the first of its seven coordinates
    korvane_math::Vec3 com;        // in the link frame
    korvane_math::Mat3 about_com;  // Ī_c, in the link frame
    float mass = 0.0f;
};

struct CentreCandidateInput {
    const model::LowPhyScene& scene;
    std::span<const algorithm::world_frame::LinkCentroid> centroids;
    std::span<const korvane_math::spatial::RigidBodyInertia> link_inertias;
    std::span<const model::CentreMoment> exact_moments;  // ascending links
};

// The candidates, in ascending dofs: Ī_c the compiled moments where they still belong to the
// link's inertia, else those recovered from it while rounding leaves them standing. Formed
// again only when the inertias or the model change.
void find_centre_candidates(const CentreCandidateInput& input, std::vector<CentreCandidate>& out);

struct CentredBodyInput {
    const model::LowPhyScene& scene;
    std::span<const CentreCandidate> candidates;
    std::span<const korvane_math::spatial::PluckerTransform> world_transforms;
    std::span<const float> world_axes;  // six per dof
    std::span<const float> dof_velocities;
    std::span<const korvane_math::spatial::ForceVector> external_forces;  // empty: none
    std::span<const float> armatures;                                     // per joint
    korvane_math::Vec3 gravity;
};

// The candidates without armature (a world may set its own), with their mass blocks and bias
// forces in the centre's velocities at this step's pose.
void find_centred_bodies(const CentredBodyInput& input, std::vector<CentredBody>& out);

// Six entries of a velocity (or acceleration) from the joint's to the centre's, and back.
void velocities_to_centre(const CentredBody& body, float* six);
void velocities_from_centre(const CentredBody& body, float* six);
// After the joint's coordinates took a step of dt at its new velocities (mapped back with the
// step's B): moves the origin so that the centre has moved by its own velocity, and sets the
// origin's velocity to that of the centre and the turn about the new pose. The origin alone,
// moved along its velocity, would swing the centre outwards by ω × (ω × r)·dt²/2 a step, and
// its velocity, taken about the step's first pose, would carry that into the next.
void step_about_centre(const CentredBody& body, std::span<float> positions, std::span<float> velocities, float dt);
// Six entries of a generalized force.
void forces_to_centre(const CentredBody& body, float* six);

// The entries of a row over world dofs (ascending columns) in the centre's velocities, handed
// to sink(column, value) in ascending order: a row reaching a body gets all six of its columns,
// and reached(b) is told of each body b it reaches.
template <class Sink, class Reached>
void row_to_centre(std::span<const uint64_t> columns, std::span<const float> values,
                   std::span<const CentredBody> bodies, Sink&& sink, Reached&& reached) {
    const size_t n = std::min(columns.size(), values.size());
    if (n == 0) return;
    // The first body the row can reach: those whose columns end before its first lie behind.
    size_t b = static_cast<size_t>(
        std::partition_point(bodies.begin(), bodies.end(),
                             [&](const CentredBody& body) { return body.dof + 6 <= columns[0]; }) -
        bodies.begin());
    size_t k = 0;
    while (k < n) {
        const uint64_t column = columns[k];
        while (b < bodies.size() && bodies[b].dof + 6 <= column) ++b;
        if (b == bodies.size() || column < bodies[b].dof) {
            sink(column, values[k]);
            ++k;
            continue;
        }
        const CentredBody& body = bodies[b];
        float six[6] = {};
        for (; k < n && columns[k] < body.dof + 6; ++k) six[columns[k] - body.dof] = values[k];
        forces_to_centre(body, six);
        for (uint64_t d = 0; d < 6; ++d) sink(body.dof + d, six[d]);
        reached(b);
        ++b;
    }
}

template <class Sink>
void row_to_centre(std::span<const uint64_t> columns, std::span<const float> values,
                   std::span<const CentredBody> bodies, Sink&& sink) {
    row_to_centre(columns, values, bodies, sink, [](size_t) {});
}

// Rewrites a row buffer's rows in the centre's velocities (its arrays swapped with the
// scratch's); with `hold`, each body a row reaches is held (see CentredBody).
template <class Buffer>
void buffer_rows_to_centre(Buffer& buffer, CentredBodies& centred, bool hold) {
    if (centred.bodies.empty() || buffer.num_rows() == 0) return;
    centred.columns.clear();
    centred.values.clear();
    centred.offsets.assign(1, 0);
    for (uint64_t r = 0; r + 1 < buffer.row_offsets.size(); ++r) {
        const uint64_t begin = buffer.row_offsets[r];
        const uint64_t end = buffer.row_offsets[r + 1];
        row_to_centre(
            std::span<const uint64_t>(buffer.col_indices).subspan(begin, end - begin),
            std::span<const float>(buffer.values).subspan(begin, end - begin), centred.bodies,
            [&](uint64_t column, float value) {
                centred.columns.push_back(column);
                centred.values.push_back(value);
            },
            [&](size_t b) { centred.bodies[b].held = centred.bodies[b].held || hold; });
        centred.offsets.push_back(centred.columns.size());
    }
    std::swap(buffer.col_indices, centred.columns);
    std::swap(buffer.row_offsets, centred.offsets);
    std::swap(buffer.values, centred.values);
}

}  // namespace velorin_core::pipeline::inertia_force
