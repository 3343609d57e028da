#pragma once
// Joints connecting a link to its parent, and the free joint of a floating
// base. Plain data: nothing here validates a joint.

#include <cstdint>
#include <optional>
#include <string>

#include "korvane_scene_descriptor/force.hpp"
#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/physics.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::multibody::joint {

// Coordinates per joint: Revolute and Slide 1 position / 1 velocity, Ball 4 / 3.
enum class JointType : std::uint8_t { Revolute, Slide, Ball };

constexpr auto describe(std::type_identity<JointType>) {
    return schema::unit_enum("JointType", "Revolute", "Slide", "Ball");
}

struct Joint {
    std::optional<std::string> name;
    JointType type_ = JointType::Revolute;
    Vec3 axis{};        // (0, 0, 0) unless given; never normalised here
    float ref_ = 0.0f;  // initial position, and the spring's rest position
    float margin = 0.0f;
    physics::Range pos_limit;  // (−∞, +∞): unlimited
    force::ConstraintForceModel limit_force = force::constraint_force_model::AccelerationSpring{};
    std::optional<physics::Range> actuator_force_limit;
    float friction_loss = 0.0f;
    force::ImpedanceDamping friction_damping;
    std::optional<force::SpringDamper> spring_damper;
    float armature = 0.0f;
    Vec3 pos{};  // anchor in the frame of the moved link
    bool operator==(const Joint&) const = default;
};

constexpr auto describe(std::type_identity<Joint>) {
    using namespace schema;
    return record(
        "Joint", defaulted("name", &Joint::name), defaulted("type_", &Joint::type_), defaulted("axis", &Joint::axis),
        defaulted("ref_", &Joint::ref_), defaulted("margin", &Joint::margin), defaulted("pos_limit", &Joint::pos_limit),
        defaulted("limit_force", &Joint::limit_force), defaulted("actuator_force_limit", &Joint::actuator_force_limit),
        defaulted("friction_loss", &Joint::friction_loss), defaulted("friction_damping", &Joint::friction_damping),
        defaulted("spring_damper", &Joint::spring_damper), defaulted("armature", &Joint::armature),
        defaulted("pos", &Joint::pos));
}

// A floating base: 7 position and 6 velocity coordinates.
struct FreeJoint {
    std::optional<std::string> name;
    float friction_loss = 0.0f;
    float armature = 0.0f;
    bool operator==(const FreeJoint&) const = default;
};

constexpr auto describe(std::type_identity<FreeJoint>) {
    using namespace schema;
    return record("FreeJoint", optional("name", &FreeJoint::name), required("friction_loss", &FreeJoint::friction_loss),
                  required("armature", &FreeJoint::armature));
}

constexpr std::size_t num_dof_pos(JointType type) { return type == JointType::Ball ? 4 : 1; }
constexpr std::size_t num_dof_vel(JointType type) { return type == JointType::Ball ? 3 : 1; }
inline constexpr std::size_t kFreeDofPos = 7;
inline constexpr std::size_t kFreeDofVel = 6;

}  // namespace korvane_scene_descriptor::multibody::joint
