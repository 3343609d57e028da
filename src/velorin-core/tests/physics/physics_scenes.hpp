#pragma once
// Models with known answers for the physics checks.

#include <cmath>
#include <optional>

#include "support/scenes.hpp"
#include "velorin_core/model/force_desc.hpp"

namespace velorin_test {

inline constexpr float kGravity = 9.81f;

inline velorin_core::model::Options options_with(float timestep) {
    velorin_core::model::Options options;
    options.timestep = timestep;
    return options;
}

// A free body: T3 (virtual) then R3 carrying the mass; coordinates x, y, z, quaternion.
inline Model free_body(velorin_core::model::Options options) {
    LowPhySceneBuilder b(2);
    const uint64_t translation = b.add_link(link(0, JointType::T3, pose(v3(0, 0, 0)), std::nullopt));
    b.add_link(link(translation, JointType::R3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, 0), v3(0.1f, 0.1f, 0.1f))));
    return finish(std::move(b), options);
}

// A near point mass at distance `length` below a hinge about y.
inline LowLinkDesc pendulum_link(uint64_t parent, const Vec3& origin, float mass, float length) {
    return link(parent, JointType::Hinge, pose(origin), body(mass, v3(0, 0, -length), v3(1e-4f, 1e-4f, 1e-4f)),
                v3(0, 1, 0));
}

inline Model pendulum(velorin_core::model::Options options, float length = 1.0f) {
    LowPhySceneBuilder b(2);
    b.add_link(pendulum_link(0, v3(0, 0, 0), 1.0f, length));
    return finish(std::move(b), options);
}

// Two point-like masses on rods of length 1, the second hinge at the first mass.
inline Model double_pendulum(velorin_core::model::Options options) {
    LowPhySceneBuilder b(2);
    const uint64_t upper = b.add_link(pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f));
    b.add_link(pendulum_link(upper, v3(0, 0, -1.0f), 1.0f, 1.0f));
    return finish(std::move(b), options);
}

inline velorin_core::model::ForceDesc hard_limit(float erp = 0.2f) {
    velorin_core::model::ForceDesc force;
    force.force_type = static_cast<int32_t>(velorin_core::model::ForceType::Hard);
    force.coeff[0] = 0.0f;  // bounciness
    force.coeff[1] = erp;
    return force;
}

}  // namespace velorin_test
