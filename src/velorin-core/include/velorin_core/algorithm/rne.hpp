#pragma once
// Recursive Newton–Euler inverse dynamics (Featherstone, "Rigid Body Dynamics
// Algorithms", 2008, §5.3): link accelerations, the forces transmitted by the
// joints, and the generalized force of every dof for given joint accelerations,
// a given world-link acceleration (−gravity) and given external link forces.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::algorithm::rne {

using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;

// k motion-subspace columns, six consecutive floats each (k ≤ 6).
struct SubspaceAxesView {
    const float* columns;
    size_t count;

    const float* column(size_t c) const { return columns + 6 * c; }
    // Entry c (c < k) is column c · f; entries from k on are 0.
    std::array<float, 6> transpose_mul(const ForceVector& f) const;
};

struct InverseDynamicsInput {
    // Per dof, at least num_dof_vel of them (fatal otherwise, even when empty);
    // absent: all zero (the bias forces).
    std::optional<std::span<const float>> joint_accelerations;
    const data::LinkKinematics& link_kinematics;
    std::span<const ForceVector> external_forces;  // per link, link frame
    MotionVector base_acceleration;                // of the world link
};

struct InverseDynamicsOutput {
    std::vector<float>& joint_forces;               // resized to num_dof_vel
    std::vector<MotionVector>& link_accelerations;  // resized to the link count
    std::vector<ForceVector>& link_forces;          // resized to the link count
};

void inverse_dynamics(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                      const InverseDynamicsInput& input, InverseDynamicsOutput& output);

// The two sweeps; inverse_dynamics sizes the outputs and seeds link 0 first.
void forward_pass(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                  const InverseDynamicsInput& input, InverseDynamicsOutput& output);
void backward_pass(const model::LowPhyScene& scene, const InverseDynamicsInput& input, InverseDynamicsOutput& output);

}  // namespace velorin_core::algorithm::rne
