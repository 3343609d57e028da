#pragma once
// Joint-space mass matrix by the composite-rigid-body algorithm (Featherstone,
// "Rigid Body Dynamics Algorithms", 2008, §6.2), one dense block per articulation.

#include <span>

#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::algorithm::inertia_matrix_method {

inline constexpr std::string_view kIndexOutOfRange = "index out of bounds: {} is not below {}";

// Sᵀ·f for one motion-subspace column s, summed over the rows in order (the
// full matrix and its diagonal-only variant share it so that they agree exactly).
inline float subspace_dot(const float* s, const korvane_math::spatial::ForceVector& f) {
    return s[0] * f[0] + s[1] * f[1] + s[2] * f[2] + s[3] * f[3] + s[4] * f[4] + s[5] * f[5];
}

// IC·s for a motion-subspace column s of a joint of the given type, skipping
// the half of s that is zero by the joint type (hinges and balls turn, slides
// and translations shift).
inline korvane_math::spatial::ForceVector inertia_times_axis(const korvane_math::spatial::ArticulatedBodyInertia& ic,
                                                             model::JointType type, const float* s) {
    if (type == model::JointType::Hinge || type == model::JointType::R3) {
        return ic.mul_angular(korvane_math::Vec3{{s[0], s[1], s[2]}});
    }
    return ic.mul_linear(korvane_math::Vec3{{s[3], s[4], s[5]}});
}

// The same product for a composite rigid body I = (Ī, m, h), whose 6 x 6 form
// is [[Ī, [h]×], [[h]×ᵀ, m·1]]: term for term the floats of the 6 x 6 product.
inline korvane_math::spatial::ForceVector inertia_times_axis(const korvane_math::spatial::RigidBodyInertia& ic,
                                                             model::JointType type, const float* s) {
    const korvane_math::Vec3& h = ic.first_moment;
    if (type == model::JointType::Hinge || type == model::JointType::R3) {
        const korvane_math::Vec3 w{{s[0], s[1], s[2]}};
        return {ic.inertia * w,
                korvane_math::Vec3{{h[2] * w[1] - h[1] * w[2], h[0] * w[2] - h[2] * w[0], h[1] * w[0] - h[0] * w[1]}}};
    }
    const korvane_math::Vec3 v{{s[3], s[4], s[5]}};
    return {korvane_math::Vec3{{h[1] * v[2] - h[2] * v[1], h[2] * v[0] - h[0] * v[2], h[0] * v[1] - h[1] * v[0]}},
            ic.mass * v};
}

struct GeneralizedInertiaInput {
    std::span<const korvane_math::spatial::PluckerTransform> local_transforms;  // per link, parent to child
    std::span<float> inertia_matrix;  // packed blocks, mass_matrix_size entries
    // Per link, its pose in the world as forward kinematics leaves it (the
    // product of the local transforms from the root); empty: formed here.
    std::span<const korvane_math::spatial::PluckerTransform> world_transforms = {};
};

// Writes every articulation's block (both triangles; entries of dofs on
// different branches are left untouched). No armature.
void compute_generalized_inertia_matrix(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                                        const GeneralizedInertiaInput& input, velor_utils::mem::ObjectPools& pools);

}  // namespace velorin_core::algorithm::inertia_matrix_method
