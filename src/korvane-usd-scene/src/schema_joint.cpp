/*
 * Reads joint prims with their drives, limits, bodies and frames. The type name decides whether a
 * prim is a joint at all, and exists and read share that test so they agree. Bad axis or drive
 * names, empty instance names and several targets for one body are errors; missing values stay
 * empty or take a default. Break limits are reported through the context rather than stored.
 */
#include "korvane_usd_scene/schema/joint.hpp"

#include <fmt/format.h>

#include <cmath>

namespace korvane_usd_scene::schema::joint {

namespace {

using Tag = UsdPhysicsJointKindTag;

struct KindName {
    std::string_view type_name;
    Tag tag;
};
// Types listed here get their own tag. Adding a row also changes the order in which read handles
// that type, since it no longer counts as unknown.
constexpr KindName kKinds[] = {
    {"PhysicsJoint", Tag::Free},           {"PhysicsFixedJoint", Tag::Fixed},
    {"PhysicsRevoluteJoint", Tag::Revolute}, {"PhysicsPrismaticJoint", Tag::Prismatic},
    {"PhysicsSphericalJoint", Tag::Spherical}, {"PhysicsDistanceJoint", Tag::Distance},
};

// No target gives an empty result, because a joint may leave a body out. Two or more are an error,
// as a body slot holds a single path.
Result<std::optional<std::string>> optional_relationship_target(const UsdStage& stage, std::string_view prim,
                                                                std::string_view name) {
    const std::vector<std::string> targets = relationship_targets(stage, prim, name);
    if (targets.empty()) return std::optional<std::string>();
    if (targets.size() > 1) return fail(fmt::format(kRelationshipTargets, attr(stage, prim, name).path, targets.size()));
    return std::optional<std::string>(targets[0]);
}

// A missing axis stays empty here, with no fallback to Z as for shapes.
Result<std::optional<JointAxis>> axis_attribute(const UsdStage& stage, std::string_view prim) {
    KORVANE_USD_TRY(text, read<std::string>(stage, prim, "physics:axis"));
    if (!text) return std::optional<JointAxis>();
    if (*text == "X") return std::optional<JointAxis>(JointAxis::X);
    if (*text == "Y") return std::optional<JointAxis>(JointAxis::Y);
    if (*text == "Z") return std::optional<JointAxis>(JointAxis::Z);
    return fail(fmt::format(kInvalidAxis, *text, attr(stage, prim, "physics:axis").path));
}

Result<std::vector<std::string>> instances(const UsdStage& stage, std::string_view prim, std::string_view api) {
    std::vector<std::string> names = api_instances(stage, prim, api);
    for (const std::string& name : names) {
        // An applied "PhysicsDriveAPI:" has no instance name and would lead to attribute names
        // such as "drive::physics:type".
        if (name.empty()) return fail(fmt::format(kEmptyInstance, api, prim));
    }
    return names;
}

// Break force and torque are read only to be diagnosed; an infinite value is
// the unbreakable default.
Result<void> record_break_limits(const UsdStage& stage, std::string_view prim, UsdSchemaReadContext& context) {
    for (const char* name : {"physics:breakForce", "physics:breakTorque"}) {
        KORVANE_USD_TRY(value, read<double>(stage, prim, name));
        // NaN is not finite either, so it goes unrecorded like infinity.
        if (value && std::isfinite(*value))
            context.record_unsupported_authored_attr(std::string(prim), "PhysicsJoint", name);
    }
    return {};
}

}  // namespace

// The table is tried first, then the naming pattern, so an unlisted joint type is still recognised
// as a joint and keeps its type name.
std::optional<UsdPhysicsJointKind> joint_kind_from_type_name(std::string_view type_name) {
    for (const KindName& k : kKinds) {
        if (k.type_name == type_name) return UsdPhysicsJointKind{k.tag, std::string(type_name)};
    }
    // "Physics" and "Joint" take 12 characters together, so there must be something between them.
    // "PhysicsGearJoint" has 16 and becomes Unknown, while "PhysicsScene" is no joint.
    if (type_name.size() > 12 && type_name.starts_with("Physics") && type_name.ends_with("Joint"))
        return UsdPhysicsJointKind{Tag::Unknown, std::string(type_name)};
    return std::nullopt;
}

Result<std::vector<UsdPhysicsDriveApi>> read_drive_apis(const UsdStage& stage, std::string_view prim) {
    KORVANE_USD_TRY(names, instances(stage, prim, "PhysicsDriveAPI"));
    std::vector<UsdPhysicsDriveApi> out;
    for (const std::string& name : names) {
        UsdPhysicsDriveApi drive;
        drive.name = name;
        // Instance "angular" and field "damping" give "drive:angular:physics:damping".
        auto field = [&](std::string_view f) { return fmt::format("drive:{}:physics:{}", name, f); };
        KORVANE_USD_TRY(type, read<std::string>(stage, prim, field("type")));
        // Without an authored type the drive keeps the initial value of its drive_type member.
        if (type) {
            if (*type == "force") {
                drive.drive_type = UsdDriveType::Force;
            } else if (*type == "acceleration") {
                drive.drive_type = UsdDriveType::Acceleration;
            } else {
                return fail(fmt::format(kInvalidDriveType, *type, attr(stage, prim, field("type")).path));
            }
        }
        KORVANE_USD_TRY(max_force, read<float>(stage, prim, field("maxForce")));
        KORVANE_USD_TRY(target_position, read<float>(stage, prim, field("targetPosition")));
        KORVANE_USD_TRY(target_velocity, read<float>(stage, prim, field("targetVelocity")));
        KORVANE_USD_TRY(damping, read<float>(stage, prim, field("damping")));
        KORVANE_USD_TRY(stiffness, read<float>(stage, prim, field("stiffness")));
        // These are stored as read, so an unauthored value remains distinguishable from an
        // authored zero.
        drive.max_force = max_force;
        drive.target_position = target_position;
        drive.target_velocity = target_velocity;
        drive.damping = damping;
        drive.stiffness = stiffness;
        // Drives keep the order in which their schemas are applied on the prim.
        out.push_back(std::move(drive));
    }
    return out;
}

// Yields one entry for each applied instance, even if neither bound is authored. Instance "rotX"
// reads "limit:rotX:physics:low" and "limit:rotX:physics:high".
Result<std::vector<UsdPhysicsLimitApi>> read_limit_apis(const UsdStage& stage, std::string_view prim) {
    KORVANE_USD_TRY(names, instances(stage, prim, "PhysicsLimitAPI"));
    std::vector<UsdPhysicsLimitApi> out;
    for (const std::string& name : names) {
        KORVANE_USD_TRY(low, read<float>(stage, prim, fmt::format("limit:{}:physics:low", name)));
        KORVANE_USD_TRY(high, read<float>(stage, prim, fmt::format("limit:{}:physics:high", name)));
        out.push_back({name, low, high});
    }
    return out;
}

Result<bool> UsdPhysicsJoint::exists(const UsdStage& stage, std::string_view prim) {
    KORVANE_USD_TRY(type, stage.type_name(prim));
    // Also true for joint types that are not in the table.
    return type && joint_kind_from_type_name(*type).has_value();
}

// A prim that is not a joint gives an empty optional before anything is recorded or read from its
// attributes.
Result<std::optional<UsdPhysicsJoint>> UsdPhysicsJoint::read(const UsdStage& stage, std::string_view prim,
                                                             UsdSchemaReadContext& context) {
    KORVANE_USD_TRY(type, stage.type_name(prim));
    if (!type) return std::optional<UsdPhysicsJoint>();
    auto kind = joint_kind_from_type_name(*type);
    if (!kind) return std::optional<UsdPhysicsJoint>();
    UsdPhysicsJoint out;
    out.path = std::string(prim);
    out.kind = *kind;
    // Known kinds read drives and limits early, unknown ones last; the record is the same.
    const bool known = kind->tag != Tag::Unknown;
    // Runs before the other reads, so these records are in the context even when a later read
    // fails.
    if (auto ok = record_break_limits(stage, prim, context); !ok) return velor_utils::error(ok.error());
    // Fills out only after both lists have been read without error.
    auto read_instances = [&]() -> Result<void> {
        KORVANE_USD_TRY(drives, read_drive_apis(stage, prim));
        KORVANE_USD_TRY(limits, read_limit_apis(stage, prim));
        out.drives = std::move(drives);
        out.limits = std::move(limits);
        return {};
    };
    // The order decides which error is returned when there are several. With both a bad drive type
    // and a bad axis, a known joint reports the drive and an unknown one the axis.
    if (known) {
        if (auto ok = read_instances(); !ok) return velor_utils::error(ok.error());
    }
    KORVANE_USD_TRY(body0, optional_relationship_target(stage, prim, "physics:body0"));
    KORVANE_USD_TRY(body1, optional_relationship_target(stage, prim, "physics:body1"));
    KORVANE_USD_TRY(enabled, schema::read<bool>(stage, prim, "physics:jointEnabled"));
    KORVANE_USD_TRY(excluded, schema::read<bool>(stage, prim, "physics:excludeFromArticulation"));
    KORVANE_USD_TRY(collision, schema::read<bool>(stage, prim, "physics:collisionEnabled"));
    KORVANE_USD_TRY(pos0, schema::read<attribute::Vec3>(stage, prim, "physics:localPos0"));
    KORVANE_USD_TRY(rot0, schema::read<attribute::QuatWxyz>(stage, prim, "physics:localRot0"));
    KORVANE_USD_TRY(pos1, schema::read<attribute::Vec3>(stage, prim, "physics:localPos1"));
    KORVANE_USD_TRY(rot1, schema::read<attribute::QuatWxyz>(stage, prim, "physics:localRot1"));
    KORVANE_USD_TRY(axis, axis_attribute(stage, prim));
    KORVANE_USD_TRY(lower, schema::read<float>(stage, prim, "physics:lowerLimit"));
    KORVANE_USD_TRY(upper, schema::read<float>(stage, prim, "physics:upperLimit"));
    KORVANE_USD_TRY(cone0, schema::read<float>(stage, prim, "physics:coneAngle0Limit"));
    KORVANE_USD_TRY(cone1, schema::read<float>(stage, prim, "physics:coneAngle1Limit"));
    // The articulation root schema can be applied to the joint prim itself, and then its settings
    // travel with the joint.
    KORVANE_USD_TRY(articulation, physics::read_articulation(stage, prim));
    if (!known) {
        if (auto ok = read_instances(); !ok) return velor_utils::error(ok.error());
    }
    out.body0 = body0;
    out.body1 = body1;
    // An unauthored joint is enabled and belongs to the articulation. The collision flag below
    // gets no default, so callers can tell unset from false.
    out.joint_enabled = enabled.value_or(true);
    out.exclude_from_articulation = excluded.value_or(false);
    out.collision_enabled = collision;
    // Frames are assigned only when authored; otherwise the initial values of UsdPhysicsJoint
    // remain.
    if (pos0) out.local_pos0 = *pos0;
    if (rot0) out.local_rot0 = *rot0;
    if (pos1) out.local_pos1 = *pos1;
    if (rot1) out.local_rot1 = *rot1;
    out.axis = axis;
    out.lower_limit = lower;
    out.upper_limit = upper;
    out.cone_angle0_limit = cone0;
    out.cone_angle1_limit = cone1;
    out.articulation = articulation;
    return std::optional<UsdPhysicsJoint>(std::move(out));
}

}  // namespace korvane_usd_scene::schema::joint
