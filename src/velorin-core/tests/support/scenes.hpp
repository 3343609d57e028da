/*
 * Builds models for tests directly in code: small helpers make poses, inertias and link
 * descriptions, a LowPhySceneBuilder collects the links, and finish turns the builder into a
 * Model. mixed_tree and set_mixed_state belong together, because the state arrays follow the order
 * in which the tree adds its links; a change to one needs a change to the other.
 */
#pragma once
// Small kinematic trees shared by the dynamics tests.

#include <cmath>
#include <optional>

#include "korvane_math/ext/unit_quat_ext.hpp"
#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene_builder.hpp"

namespace velorin_test {

using korvane_math::Quat;
using korvane_math::SymMat3;
using korvane_math::Vec3;
using korvane_math::spatial::PluckerTransform;
using korvane_math::spatial::RigidBodyInertia;
using velorin_core::model::JointType;
using velorin_core::model::LowLinkDesc;
using velorin_core::model::LowPhySceneBuilder;
using velorin_core::model::Model;

inline Vec3 v3(float x, float y, float z) { return Vec3{{x, y, z}}; }

inline PluckerTransform pose(const Vec3& position, const Quat& rotation = Quat::identity()) {
    return PluckerTransform{rotation.rotation_matrix(), position};
}

// The axis may have any length except zero, since it is divided by its norm: (0, 0, 2) becomes (0,
// 0, 1).
inline Quat about(const Vec3& axis, float angle) {
    return Quat::from_axis_angle((1.0f / korvane_math::norm(axis)) * axis, angle);
}

// The three moments go into slots 0, 3 and 5, the diagonal of the symmetric matrix, and the
// products of inertia stay zero. The principal axes are therefore parallel to the link's own axes.
inline RigidBodyInertia body(float mass, const Vec3& com, const Vec3& principal) {
    return RigidBodyInertia::from_com(mass, com, SymMat3{{principal[0], 0.0f, 0.0f, principal[1], 0.0f, principal[2]}});
}

// An inertia of nullopt makes a virtual link. The axis is stored as given, without scaling, unlike
// the one passed to about.
inline LowLinkDesc link(uint64_t parent, JointType type, const PluckerTransform& local,
                        std::optional<RigidBodyInertia> inertia, const Vec3& axis = v3(0, 0, 1)) {
    LowLinkDesc d;
    d.parent = parent;
    d.type = type;
    d.local_transform = local;
    d.inertia = inertia;
    d.axis = axis;
    return d;
}

// A model with the default modules, Options and the builder's scene.
inline Model finish(LowPhySceneBuilder&& builder, velorin_core::model::Options options = {}) {
    // The builder arrives as an rvalue and is moved into install_scene, so the caller must not use
    // it again.
    Model model;
    model.add_module(options);
    velorin_core::model::install_scene(model, std::move(builder));
    return model;
}

// Every joint type, two articulations, branching, a virtual link:
//   world ─T3(virtual)─R3 body ─┬─ hinge ── slide
//                               └─ ball
//   world ─hinge(virtual)─hinge body
inline Model mixed_tree() {
    LowPhySceneBuilder b(2);
    // The id that add_link returns is the parent of later links, so a parent must be added before
    // its children; parent 0 is the world.
    const uint64_t base_t = b.add_link(link(0, JointType::T3, pose(v3(0.1f, -0.2f, 1.0f)), std::nullopt));
    const uint64_t base = b.add_link(
        link(base_t, JointType::R3, pose(v3(0, 0, 0)), body(3.0f, v3(0.05f, 0.0f, -0.02f), v3(0.2f, 0.3f, 0.25f))));
    // The tilted hinge axis is already of unit length: 0.36 + 0.64 = 1.
    const uint64_t arm = b.add_link(link(base, JointType::Hinge, pose(v3(0.3f, 0.0f, 0.1f), about(v3(1, 0, 0), 0.3f)),
                                         body(1.2f, v3(0.0f, 0.2f, 0.0f), v3(0.02f, 0.01f, 0.03f)), v3(0, 0.6f, 0.8f)));
    b.add_link(link(arm, JointType::Slide, pose(v3(0.0f, 0.4f, 0.0f)),
                    body(0.5f, v3(0.01f, 0.0f, 0.05f), v3(0.004f, 0.005f, 0.006f)), v3(0, 1, 0)));
    b.add_link(link(base, JointType::R3, pose(v3(-0.3f, 0.1f, 0.0f), about(v3(0, 0, 1), -0.4f)),
                    body(0.8f, v3(-0.1f, 0.0f, 0.0f), v3(0.01f, 0.02f, 0.015f))));
    const uint64_t shoulder =
        b.add_link(link(0, JointType::Hinge, pose(v3(2.0f, 0.0f, 0.5f)), std::nullopt, v3(1, 0, 0)));
    b.add_link(link(shoulder, JointType::Hinge, pose(v3(0.0f, 0.0f, -0.2f)),
                    body(0.7f, v3(0.0f, 0.0f, -0.3f), v3(0.01f, 0.01f, 0.002f)), v3(0, 1, 0)));
    return finish(std::move(b));
}

// A non-trivial configuration of mixed_tree(): positions with unit
// quaternions, non-zero velocities.
inline void set_mixed_state(velorin_core::data::DofKinematics& kinematics) {
    const Quat q1 = korvane_math::ext::UnitQuatExt::from_euler(0, 0.4f, -0.3f, 0.9f);
    const Quat q2 = korvane_math::ext::UnitQuatExt::from_euler(4, -0.7f, 0.2f, 0.5f);
    // 15 positions in link order: 3 for T3, 4 for the base's R3 (x, y, z, w), 1 hinge, 1 slide, 4
    // for the ball, then the 2 hinges of the second articulation.
    kinematics.pos = {0.3f, -0.1f, 0.2f, q1.x, q1.y, q1.z, q1.w, 0.8f, 0.15f, q2.x, q2.y, q2.z, q2.w, -0.6f, 1.1f};
    // 13 velocities in the same order: an R3 joint has 3 here against 4 positions, so the two
    // arrays' offsets part after the first R3 joint.
    kinematics.vel = {0.5f, -0.2f, 0.1f, 0.7f, -0.4f, 0.3f, 1.5f, -0.6f, 0.2f, 0.9f, -1.1f, 0.8f, -0.5f};
}

}  // namespace velorin_test
