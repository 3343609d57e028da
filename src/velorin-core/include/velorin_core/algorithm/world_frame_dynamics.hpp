#pragma once
// The smooth dynamics of a step in one frame per articulation: world axes about
// the articulation's root. One forward pass moves every link's inertia into it
// (from its centre-of-mass terms) and forms the link's velocity, acceleration and
// force; one backward pass sums the composite inertias (plain sums: every link is in
// the same frame), fills the mass-matrix block (or keeps what a waiting block is written
// from) and projects the forces onto the dof axes. Working about the root rather than the world origin keeps the m·|p|² terms
// of an articulation far from the origin out of float32 cancellation.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "korvane_math/wide.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::algorithm::world_frame {

inline constexpr std::string_view kInputShorterThanScene = "world-frame dynamics input shorter than the scene";

// A link inertia's centre-of-mass terms in the link frame, laid out for the pass:
// the rotational inertia about the centre of mass by columns (four floats each, the
// fourth zero), its diagonal (then a zero), the centre of mass (then a zero), the mass,
// and whether that inertia has no off-diagonal entries.
struct alignas(16) LinkCentroid {
    float about_com[12];
    float principal[4];
    float com[4];
    float mass;
    bool diagonal;
};

// c = h / m and Ī_c = Ī − m(|c|²·1 − c cᵀ) of every link inertia (a massless one keeps Ī, c = 0).
void link_centroids(std::span<const korvane_math::spatial::RigidBodyInertia> link_inertias,
                    std::vector<LinkCentroid>& out);

// A six-vector (angular; linear) as the pass holds it, in two lane values.
struct Spatial4 {
    korvane_math::F32x4 angular;
    korvane_math::F32x4 linear;

    // Left unset: the pass writes every entry before reading it.
    Spatial4() {}
    Spatial4(korvane_math::F32x4 angular_part, korvane_math::F32x4 linear_part)
        : angular(angular_part), linear(linear_part) {}
};

struct SmoothDynamicsInput {
    std::span<const LinkCentroid> centroids;                                    // per link
    std::span<const korvane_math::spatial::PluckerTransform> world_transforms;  // per link
    std::span<const float> world_axes;  // six per dof, about the world origin, as forward kinematics writes them
    std::span<const float> dof_velocities;
    // Per link, link frame; empty where no link force is applied (all would be zero).
    std::span<const korvane_math::spatial::ForceVector> external_forces;
    korvane_math::Vec3 gravity;
};

// What the pass keeps of the articulations whose blocks wait (articulated_body::block_waits),
// to write those blocks later with the very entries it would have written: per dof of
// such an articulation (world dof index), its axis about the articulation's origin, its
// column of the composite inertia (that of its subtree times the axis) and the block's
// diagonal entry.
struct WaitingBlockTerms {
    std::vector<Spatial4> axes;     // per dof
    std::vector<Spatial4> columns;  // per dof
    std::vector<float> diagonal;    // per dof

    // Sized for every dof of the scene (its entries for dofs of other articulations unused).
    void resize(uint64_t num_dofs);
};

struct SmoothDynamicsOutput {
    std::span<float> inertia_matrix;  // every articulation's block, both triangles, no armature
    std::span<float> bias_force;      // per dof
    // Given, the blocks that wait are left unwritten and their terms go here instead.
    WaitingBlockTerms* waiting = nullptr;
    // Per articulation, where its block starts in inertia_matrix (a waiting one's is not read);
    // empty: at its mass_matrix_offset.
    std::span<const uint64_t> block_offsets = {};
};

// The pass's per-link and per-dof tables: a caller that keeps one between calls
// (a step's workspace) reuses their storage without borrowing it each time.
class SmoothDynamicsScratch {
public:
    SmoothDynamicsScratch();
    ~SmoothDynamicsScratch();
    // Scratch holds nothing worth copying: a copy starts with empty tables of its own.
    SmoothDynamicsScratch(const SmoothDynamicsScratch&);
    SmoothDynamicsScratch& operator=(const SmoothDynamicsScratch&);
    // Nothing to reset: every entry the pass reads it has written first.
    void clear() {}

private:
    friend void smooth_dynamics(const model::LowPhyScene& scene, const SmoothDynamicsInput& input,
                                const SmoothDynamicsOutput& output, SmoothDynamicsScratch& scratch);
    struct Tables;
    std::unique_ptr<Tables> tables;
};

// The mass matrix and the generalized forces of the inverse dynamics at zero
// joint acceleration (Coriolis, centrifugal and gravity terms less the external
// forces) of every articulation.
void smooth_dynamics(const model::LowPhyScene& scene, const SmoothDynamicsInput& input,
                     const SmoothDynamicsOutput& output, SmoothDynamicsScratch& scratch);
// The same with tables borrowed from the pools.
void smooth_dynamics(const model::LowPhyScene& scene, const SmoothDynamicsInput& input,
                     const SmoothDynamicsOutput& output, velor_utils::mem::ObjectPools& pools);

// Writes the block of a waiting articulation (row-major, dof_count² entries, no armature
// beyond what the terms' diagonal holds) from the terms the pass kept for it.
void write_waiting_block(const model::LowPhyScene& scene, const model::Articulation& articulation,
                         const WaitingBlockTerms& terms, std::span<float> block);

}  // namespace velorin_core::algorithm::world_frame
