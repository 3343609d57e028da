#pragma once
// Rigid transforms in Plücker form.
//
// Storage: `rotation` read row by row is R, the rotation that maps child-frame
// coordinates into the parent frame (read column by column it is Featherstone's
// E = Rᵀ, parent to child); `position` is the child origin in parent
// coordinates (Featherstone's r). A child point x is R x + p in the parent.

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/vec.hpp"

namespace korvane_math::spatial::transform {

struct PluckerTransform {
    Mat3 rotation;
    Vec3 position;

    static constexpr PluckerTransform identity() { return {Mat3::identity(), Vec3::zero()}; }

    // Child point to parent coordinates: R x + p.
    constexpr Vec3 transform_point(const Vec3& x) const { return rotation * x + position; }

    // The transform that applies a first and then b: M = M_b·M_a,
    // p = M_b·p_a + p_b (Featherstone's product X_a·X_b). With a = link in
    // parent and b = parent in world the result is link in world.
    static constexpr PluckerTransform mul_transform(const PluckerTransform& a, const PluckerTransform& b) {
        return {b.rotation * a.rotation, b.rotation * a.position + b.position};
    }

    // mul_transform written element by element into out (which must not be
    // a or b): no temporary is copied, which keeps hot loops free of
    // store-to-load stalls.
    static constexpr void mul_transform_to(const PluckerTransform& a, const PluckerTransform& b,
                                           PluckerTransform& out) {
        const Mat3& ra = a.rotation;
        const Mat3& rb = b.rotation;
        for (size_t r = 0; r < 3; ++r) {
            for (size_t c = 0; c < 3; ++c) {
                out.rotation(r, c) = rb(r, 0) * ra(0, c) + rb(r, 1) * ra(1, c) + rb(r, 2) * ra(2, c);
            }
            out.position[r] =
                rb(r, 0) * a.position[0] + rb(r, 1) * a.position[1] + rb(r, 2) * a.position[2] + b.position[r];
        }
    }

    // The parent pose in the child frame.
    constexpr PluckerTransform inverse() const {
        const Mat3 rt = transpose(rotation);
        return {rt, -(rt * position)};
    }

    // X·m = (E ω; E (v − p × ω)): a parent-frame motion in child coordinates.
    constexpr MotionVector apply_motion(const MotionVector& m) const {
        return {transpose_mul(rotation, m.angular), transpose_mul(rotation, m.linear - cross(position, m.angular))};
    }

    // X⁻¹·m = (R ω; R v + p × R ω): a child-frame motion in parent coordinates.
    constexpr MotionVector apply_motion_inverse(const MotionVector& m) const {
        const Vec3 w = rotation * m.angular;
        return {w, rotation * m.linear + cross(position, w)};
    }

    // X*·f = (E (n − p × f); E f): a parent-frame force in child coordinates.
    constexpr ForceVector apply_force(const ForceVector& f) const {
        return {transpose_mul(rotation, f.angular - cross(position, f.linear)), transpose_mul(rotation, f.linear)};
    }

    // Xᵀ·f = (Eᵀ n + p × Eᵀ f; Eᵀ f): a child-frame force in parent coordinates.
    constexpr ForceVector apply_force_transpose(const ForceVector& f) const {
        const Vec3 force = rotation * f.linear;
        return {rotation * f.angular + cross(position, force), force};
    }

    // The inertia of a body given in frame A about A's origin, re-expressed in
    // frame B about B's origin, where this transform is the pose of B in A.
    RigidBodyInertia transform_inertia(const RigidBodyInertia& inertia) const;

    // Xᵀ·I·X for a rigid-body inertia: a child-frame body expressed in the
    // parent frame (composite rigid bodies stay rigid bodies). The rigid-shaped
    // case of transform_articulated_to_parent gives the same floats.
    RigidBodyInertia transform_rigid_to_parent(const RigidBodyInertia& child) const;

    // Xᵀ·IC·X: a child-frame articulated inertia expressed in the parent frame.
    ArticulatedBodyInertia transform_articulated_to_parent(const ArticulatedBodyInertia& child) const;
};

static_assert(sizeof(PluckerTransform) == 12 * sizeof(float));

// Free-function spellings used by the algorithms.
constexpr PluckerTransform mul_transform(const PluckerTransform& a, const PluckerTransform& b) {
    return PluckerTransform::mul_transform(a, b);
}
inline RigidBodyInertia transform_inertia(const PluckerTransform& x, const RigidBodyInertia& inertia) {
    return x.transform_inertia(inertia);
}

}  // namespace korvane_math::spatial::transform

namespace korvane_math::spatial {
using transform::PluckerTransform;
}  // namespace korvane_math::spatial
