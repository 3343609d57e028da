/*
 * Declares the record that one joint prim is read into and the functions that produce it.
 * UsdPhysicsJoint::read reports in two layers, a Result for failure and an optional inside it, so
 * a caller must test both before using the record. Drives and limits also have readers of their
 * own, which return vectors of the same types the record holds.
 */
#pragma once
// UsdPhysics joint prims into plain records, with their multiple-apply drive
// and limit instances. Values stay as authored (angular limits in degrees).

#include <optional>
#include <string>
#include <vector>

#include "korvane_usd_scene/schema/physics.hpp"

namespace korvane_usd_scene::schema::joint {

inline constexpr const char kRelationshipTargets[] = "joint relationship {} has {} targets; expected zero or one";
inline constexpr const char kInvalidAxis[] = "invalid physics joint axis {:?} on {}; expected X, Y, or Z";
// The colon after the first placeholder is literal text. In PhysicsDriveAPI:angular the instance
// name is angular; an entry that stops at the colon leaves it empty.
inline constexpr const char kEmptyInstance[] = "multiple-apply API schema {}: on prim {} has empty instance name";
inline constexpr const char kInvalidDriveType[] = "invalid drive type {:?} on {}; expected force or acceleration";

enum class UsdPhysicsJointKindTag : std::uint8_t { Free, Fixed, Revolute, Prismatic, Spherical, Distance, Unknown };

struct UsdPhysicsJointKind {
    UsdPhysicsJointKindTag tag;
    std::string type_name;  // the prim's type name, for Unknown and for messages
};

// Needs only the name, not the stage. An empty result is distinct from a kind tagged Unknown.
std::optional<UsdPhysicsJointKind> joint_kind_from_type_name(std::string_view type_name);

enum class JointAxis : std::uint8_t { X, Y, Z };
enum class UsdDriveType : std::uint8_t { Force, Acceleration };

struct UsdPhysicsDriveApi {
    std::string name;
    std::optional<UsdDriveType> drive_type;
    std::optional<float> max_force;
    std::optional<float> target_position;
    std::optional<float> target_velocity;
    std::optional<float> damping;
    std::optional<float> stiffness;
};

struct UsdPhysicsLimitApi {
    std::string name;
    std::optional<float> low;
    std::optional<float> high;
};

struct UsdPhysicsJoint {
    std::string path;
    UsdPhysicsJointKind kind;
    std::optional<std::string> body0;
    std::optional<std::string> body1;
    attribute::Vec3 local_pos0{0, 0, 0};
    attribute::Vec3 local_pos1{0, 0, 0};
    // The real part comes first, so 1, 0, 0, 0 is the identity rotation; 0, 0, 0, 1 would be a
    // half turn about Z.
    attribute::QuatWxyz local_rot0{{1, 0, 0, 0}};
    attribute::QuatWxyz local_rot1{{1, 0, 0, 0}};
    std::optional<JointAxis> axis;
    // The unit follows the joint kind: 90 on a revolute joint stays 90 degrees, not 1.57 radians,
    // while a prismatic joint's limit is a distance.
    std::optional<float> lower_limit;
    std::optional<float> upper_limit;
    std::optional<float> cone_angle0_limit;
    std::optional<float> cone_angle1_limit;
    bool joint_enabled = true;
    bool exclude_from_articulation = false;
    std::optional<bool> collision_enabled;  // not authored stays distinct from false
    std::vector<UsdPhysicsDriveApi> drives;
    std::vector<UsdPhysicsLimitApi> limits;
    std::optional<physics::UsdPhysicsArticulation> articulation;

    static Result<bool> exists(const UsdStage& stage, std::string_view prim);
    static Result<std::optional<UsdPhysicsJoint>> read(const UsdStage& stage, std::string_view prim,
                                                       UsdSchemaReadContext& context);
};

Result<std::vector<UsdPhysicsDriveApi>> read_drive_apis(const UsdStage& stage, std::string_view prim);
Result<std::vector<UsdPhysicsLimitApi>> read_limit_apis(const UsdStage& stage, std::string_view prim);

}  // namespace korvane_usd_scene::schema::joint
