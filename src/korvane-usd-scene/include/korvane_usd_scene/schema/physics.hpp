/*
 * Declares records for the physics data of a prim and the functions that read them from a stage.
 * The records nest: a body can hold a collision and an articulation, and mass and filtered pairs
 * appear at more than one level. Optional fields keep an absent value apart from zero or false, so
 * defaults are left to the consumer. Readers that take a UsdSchemaReadContext append to its list,
 * so one context can gather entries across many prims.
 */
#pragma once
// UsdPhysics schemas other than joints, with the PhysX attributes they carry:
// rigid bodies, mass, colliders, physics materials, filtered pairs,
// articulation roots and physics scenes. Values stay as authored, except the
// mass API's "not specified" sentinels, which read as absent.

#include <optional>
#include <string>
#include <vector>

#include "korvane_usd_scene/schema/context.hpp"

namespace korvane_usd_scene::schema::physics {

using attribute::QuatWxyz;
using attribute::Vec3;

// The placeholders take the token first and the prim second. The debug form {:?} quotes and
// escapes the token, so an empty or unprintable one still shows in the message.
inline constexpr const char kInvalidApproximation[] =
    "invalid PhysicsMeshCollisionAPI physics:approximation token {:?} on {}";

struct PhysxMaterialApi {
    std::optional<float> compliant_contact_stiffness;
    std::optional<float> compliant_contact_damping;
    std::optional<bool> compliant_contact_acceleration_spring;
};

// The iteration counts are std::int64_t because that is the one scalar integer type
// attribute::try_parse offers; a consumer with a narrower type must check the range itself.
struct PhysxArticulationApi {
    std::optional<bool> articulation_enabled;
    std::optional<std::int64_t> solver_position_iteration_count;
    std::optional<std::int64_t> solver_velocity_iteration_count;
    std::optional<float> sleep_threshold;
    std::optional<float> stabilization_threshold;
    std::optional<bool> enabled_self_collisions;
};

// Absent covers two cases the consumer cannot tell apart here: a value that was not authored, and
// one authored as its "not specified" sentinel.
struct UsdPhysicsMass {
    std::optional<float> mass;
    std::optional<float> density;
    std::optional<Vec3> center_of_mass;
    std::optional<Vec3> diagonal_inertia;
    std::optional<QuatWxyz> principal_axes;
};

// None is a value of its own: an optional that holds None names an approximation, while an empty
// optional names no approximation at all. Test has_value() before comparing.
enum class UsdMeshApproximation : std::uint8_t {
    None, ConvexHull, ConvexDecomposition, BoundingSphere, BoundingCube, MeshSimplification, Sdf
};
std::string_view approximation_token(UsdMeshApproximation approximation);

// Wrapped in an optional by its users, this keeps an absent record apart from one whose target
// list is empty.
struct UsdPhysicsFilteredPairs {
    std::vector<std::string> targets;
};

struct UsdPhysicsCollision {
    std::optional<bool> collision_enabled;  // absent: PhysicsCollisionAPI not applied
    std::optional<UsdMeshApproximation> approximation;  // absent: PhysicsMeshCollisionAPI not applied
    std::optional<float> contact_offset;
    std::optional<UsdPhysicsMass> mass;
    std::optional<UsdPhysicsFilteredPairs> filtered_pairs;
};

// Shared by the body and joint records, and carries its own path so it can be identified outside
// the record that holds it.
struct UsdPhysicsArticulation {
    std::string path;
    std::optional<PhysxArticulationApi> physx_articulation;
    std::optional<UsdPhysicsFilteredPairs> filtered_pairs;
};

// Mass and filtered pairs can sit here and again inside collision, and filtered pairs also inside
// articulation. These are separate fields, so code that reads only the outer ones misses what the
// nested records hold.
struct UsdPhysicsBody {
    std::optional<bool> kinematic_enabled;
    std::optional<UsdPhysicsMass> mass;
    std::optional<bool> disable_gravity;
    std::optional<UsdPhysicsCollision> collision;
    std::optional<UsdPhysicsArticulation> articulation;
    std::optional<UsdPhysicsFilteredPairs> filtered_pairs;

    // Returns a plain bool and so cannot report a failure, unlike the joint record's exists, which
    // returns a Result.
    static bool exists(const UsdStage& stage, std::string_view prim);
    static Result<std::optional<UsdPhysicsBody>> read(const UsdStage& stage, std::string_view prim,
                                                      UsdSchemaReadContext& context);
};

struct UsdPhysicsMaterialApi {
    std::optional<float> dynamic_friction;
    std::optional<float> static_friction;
    std::optional<float> restitution;
    std::optional<float> density;
};

// The two halves are independent optionals, so PhysX values can be present without the material
// half.
struct UsdPhysicsMaterial {
    std::optional<UsdPhysicsMaterialApi> material;  // absent: PhysicsMaterialAPI not applied
    std::optional<PhysxMaterialApi> physx_material;
};

// Direction and magnitude are separate, so either can be present without the other and a consumer
// needs a fallback for each.
struct UsdPhysicsScene {
    std::optional<Vec3> gravity_direction;
    std::optional<float> gravity_magnitude;
    std::optional<float> time_steps_per_second;
};

// PhysX readers; each records the attributes of its API it does not convert.
Result<std::optional<std::optional<bool>>> rigid_body_api(const UsdStage& stage, std::string_view prim,
                                                           UsdSchemaReadContext& context);
// Three layers to test: the Result for failure, the outer optional, then the inner one for the
// value. In std::optional the two empty states differ: std::nullopt empties the outer layer, while
// an empty std::optional<float> gives a filled outer layer with nothing inside. Testing only the
// outer one does not prove there is a number.
Result<std::optional<std::optional<float>>> scene_api(const UsdStage& stage, std::string_view prim,
                                                       UsdSchemaReadContext& context);
Result<std::optional<PhysxMaterialApi>> physx_material_api(const UsdStage& stage, std::string_view prim,
                                                           UsdSchemaReadContext& context);
// Takes no read context, so its outcome is wholly in the return value.
Result<std::optional<PhysxArticulationApi>> physx_articulation_api(const UsdStage& stage, std::string_view prim);
Result<std::optional<float>> legacy_collider_attrs(const UsdStage& stage, std::string_view prim,
                                                   UsdSchemaReadContext& context);

Result<std::optional<UsdPhysicsMass>> read_mass(const UsdStage& stage, std::string_view prim);
Result<std::optional<UsdPhysicsFilteredPairs>> read_filtered_pairs(const UsdStage& stage, std::string_view prim);
Result<std::optional<UsdPhysicsCollision>> read_collision(const UsdStage& stage, std::string_view prim,
                                                          UsdSchemaReadContext& context);
Result<std::optional<UsdPhysicsMaterial>> read_material(const UsdStage& stage, std::string_view prim,
                                                        UsdSchemaReadContext& context);
Result<std::optional<UsdPhysicsArticulation>> read_articulation(const UsdStage& stage, std::string_view prim);
Result<std::optional<UsdPhysicsScene>> read_scene(const UsdStage& stage, std::string_view prim,
                                                  UsdSchemaReadContext& context);

}  // namespace korvane_usd_scene::schema::physics
