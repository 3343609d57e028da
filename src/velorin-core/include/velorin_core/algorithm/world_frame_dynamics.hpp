#pragma once
// The smooth dynamics of a step in one frame per articulation: world axes about
// the articulation's root. Every link's inertia is moved into it once and serves
// both the mass matrix and the bias forces; composite inertias are then plain
// ten-float sums and link forces pass to their parents without a change of frame.
// Working about the root rather than the world origin keeps the m·|p|² terms of
// an articulation far from the origin out of float32 cancellation.

#include <span>
#include <vector>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::algorithm::world_frame {

inline constexpr std::string_view kInputShorterThanScene = "world-frame dynamics input shorter than the scene";

// Per link, the world position of its articulation's root (zero for the world link).
void articulation_origins(const model::LowPhyScene& scene,
                          std::span<const korvane_math::spatial::PluckerTransform> world_transforms,
                          std::vector<korvane_math::Vec3>& origins);

// Per link, its inertia about its articulation's origin in world axes (the world
// link and virtual links weigh nothing). world_transforms as forward kinematics leaves them.
void world_inertias(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                    std::span<const korvane_math::spatial::PluckerTransform> world_transforms,
                    std::span<const korvane_math::Vec3> origins,
                    std::vector<korvane_math::spatial::RigidBodyInertia>& out);

// The world dof axes (six floats per dof, about the world origin, as forward
// kinematics writes them) about each dof's articulation origin: (ω; v + ω × o).
void axes_about_origins(const model::LowPhyScene& scene, std::span<const float> world_axes,
                        std::span<const korvane_math::Vec3> origins, std::vector<float>& out);

// Every articulation's block of the joint-space mass matrix (both triangles,
// no armature) from the inertias and the axes about the articulation origins.
void mass_matrix(const model::LowPhyScene& scene, std::span<const korvane_math::spatial::RigidBodyInertia> inertias,
                 std::span<const float> axes, std::span<float> inertia_matrix, velor_utils::mem::ObjectPools& pools);

struct BiasForceInput {
    std::span<const korvane_math::spatial::RigidBodyInertia> inertias;  // per link, from world_inertias
    std::span<const float> axes;                                        // from axes_about_origins
    std::span<const float> dof_velocities;
    std::span<const korvane_math::spatial::PluckerTransform> world_transforms;  // per link
    std::span<const korvane_math::Vec3> origins;                                // per link
    std::span<const korvane_math::spatial::ForceVector> external_forces;        // per link, link frame
    korvane_math::Vec3 gravity;
};

// The generalized forces of the inverse dynamics at zero joint acceleration:
// Coriolis, centrifugal and gravity terms less the external forces, per dof.
void bias_forces(const model::LowPhyScene& scene, const BiasForceInput& input, std::vector<float>& joint_forces,
                 velor_utils::mem::ObjectPools& pools);

}  // namespace velorin_core::algorithm::world_frame
