#pragma once
// Semi-implicit Euler on the generalized positions: the velocities are the
// ones the solve produced for this step.

#include <span>
#include <vector>

#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::pipeline::constraints {

inline constexpr const char* kNoLinks = "assertion failed: !links.is_empty()";

// Hinge, slide and T3 coordinates advance by dt · velocity; a ball quaternion
// q advances by dt · q ⊗ (ω, 0) / 2 (ω in the link frame) and is renormalised.
void integrate_position(std::span<const model::Link> links, const model::JointSet& joints, std::span<const float> vel,
                        std::span<float> pos, float dt);

}  // namespace velorin_core::pipeline::constraints
