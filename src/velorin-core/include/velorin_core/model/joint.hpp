#pragma once
// Joints of the solver model: one joint per non-world link, of four types.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/model/overridable.hpp"

namespace velorin_core::model {

// All bits set: "no index" in the index-valued tables.
inline constexpr uint64_t kNoIndex = std::numeric_limits<uint64_t>::max();

}  // namespace velorin_core::model

namespace velorin_core::model::joint {

using korvane_math::Vec3;

// Stored as one byte. Coordinates {1, 1, 4, 3}, dofs {1, 1, 3, 3}.
enum class JointType : uint8_t {
    Hinge = 0,  // angle about `axis`
    Slide = 1,  // displacement along `axis`
    R3 = 2,     // ball: quaternion x, y, z, w; angular velocity in the link frame
    T3 = 3,     // three translations
};

constexpr uint64_t coordinate_count(JointType type) {
    constexpr uint64_t table[4] = {1, 1, 4, 3};
    return table[static_cast<uint8_t>(type)];
}
constexpr uint64_t dof_count(JointType type) { return type == JointType::Hinge || type == JointType::Slide ? 1 : 3; }
constexpr std::string_view display_name(JointType type) {
    constexpr std::string_view table[4] = {"Hinge", "Slide", "R3", "T3"};
    return table[static_cast<uint8_t>(type)];
}

struct Joint {
    uint64_t dof_pos_index = 0;
    uint64_t dof_vel_index = 0;
    // Index into dof_limits (hinge, slide) or spherical_limits (ball); kNoIndex when unlimited.
    uint64_t limit = kNoIndex;
    uint64_t link = 0;
    float frictionloss_damping = 0.0f;
    float frictionloss_impedance = 0.0f;
    Vec3 axis = Vec3::zero();
    // Handed through from the link description; read by no stage here.
    float carried_value = 0.0f;
    JointType type = JointType::Hinge;

    uint64_t coordinate_count() const { return joint::coordinate_count(type); }
    uint64_t dof_count() const { return joint::dof_count(type); }
};

inline constexpr std::string_view kInvalidBallDofPos =
    "The dof pos at index {} is invalid: {}, it should be a normalized quaternion.";
inline constexpr std::string_view kDofPosTooShort = "The dof pos has {} values, the joints need {}.";
inline constexpr std::string_view kDofPosCutsQuaternion =
    "The dof pos has {} values and ends inside the quaternion at index {}.";

struct JointSet {
    std::vector<Joint> joints;
    // Set when the scene is built: with no ball joint, and every joint's coordinates
    // its dofs at the same indices back to back from 0, the coordinates advance as one
    // run of this many values; 0 otherwise.
    uint64_t euclidean_run = 0;

    size_t size() const { return joints.size(); }
    const Joint& operator[](size_t i) const { return joints[i]; }
    Joint& operator[](size_t i) { return joints[i]; }
    auto begin() const { return joints.begin(); }
    auto end() const { return joints.end(); }

    // The text of the first ball joint whose quaternion is not unit within
    // 1e-4 (or not finite); nothing when all are valid. A sequence too short
    // for the joints' coordinates is refused with its own text.
    std::optional<std::string> valid_dof_pos(std::span<const float> positions) const;
    // The same for the first values of a position vector, the rest kept: a
    // quaternion they cut is refused, as the kept part would make it non-unit.
    std::optional<std::string> valid_dof_pos_prefix(std::span<const float> prefix) const;
};

// One armature per joint, added to the mass-matrix diagonal of the joint's dofs.
class JointArmatures final : public OverridableImpl<JointArmatures> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::joint::JointArmatures";
    JointArmatures() = default;
    explicit JointArmatures(std::vector<float> values) : values(std::move(values)) {}
    std::vector<float> values;
};

// Range limit of a hinge or slide.
struct DofLimit {
    ForceDesc force;
    uint64_t dof_vel_index = 0;
    uint64_t dof_pos_index = 0;
    float lower = 0.0f;
    float upper = 0.0f;
};

// Cone limit of a ball joint: the largest rotation angle in radians.
struct SphericalLimit {
    ForceDesc force;
    uint64_t dof_vel_index = 0;
    uint64_t dof_pos_index = 0;
    float limit = 0.0f;
};

struct DofSpring {
    uint64_t dof_pos_index = 0;
    uint64_t dof_vel_index = 0;
    float stiffness = 0.0f;
    float target_pos = 0.0f;
    // false: force-level stiffness and damping; true: per unit of mass.
    bool acceleration_mode = false;
};

}  // namespace velorin_core::model::joint

namespace velorin_core::model {
using joint::DofLimit;
using joint::DofSpring;
using joint::Joint;
using joint::JointArmatures;
using joint::JointSet;
using joint::JointType;
using joint::SphericalLimit;
}  // namespace velorin_core::model
