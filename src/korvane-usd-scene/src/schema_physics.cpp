/*
 * Reads physics schemas from a prim into optional records. Most readers first test for their API
 * schema, or for the type in the case of a scene, and return an empty optional without it. Those
 * given a context also record authored attributes that have no place in the result. Bodies and
 * collisions are put together from the smaller readers, all applied to the same prim, so mass and
 * filtered pairs can appear in more than one record.
 */
#include "korvane_usd_scene/schema/physics.hpp"

#include <fmt/format.h>

#include <cmath>
#include <span>

namespace korvane_usd_scene::schema::physics {

namespace {

// Names that rigid_body_api reports but does not read. disableGravity is absent because its value
// is used; a name that gains support has to leave this list, or it would still be reported.
constexpr std::string_view kPhysxRigidBodyUnsupported[] = {
    "physxRigidBody:linearDamping", "physxRigidBody:angularDamping", "physxRigidBody:maxLinearVelocity",
    "physxRigidBody:maxAngularVelocity", "physxRigidBody:sleepThreshold", "physxRigidBody:stabilizationThreshold",
    "physxRigidBody:maxDepenetrationVelocity", "physxRigidBody:maxContactImpulse",
    "physxRigidBody:solverPositionIterationCount", "physxRigidBody:solverVelocityIterationCount",
    "physxRigidBody:enableCCD", "physxRigidBody:enableSpeculativeCCD", "physxRigidBody:retainAccelerations",
    "physxRigidBody:enableGyroscopicForces", "physxRigidBody:solveContact", "physxRigidBody:lockedPosAxis",
    "physxRigidBody:lockedRotAxis", "physxRigidBody:contactSlopCoefficient", "physxRigidBody:cfmScale"};

// The same kind of list for scene_api, with timeStepsPerSecond absent because it is read.
constexpr std::string_view kPhysxSceneUnsupported[] = {
    "physxScene:bounceThreshold", "physxScene:frictionOffsetThreshold", "physxScene:frictionCorrelationDistance",
    "physxScene:maxBiasCoefficient", "physxScene:collisionSystem", "physxScene:solverType",
    "physxScene:broadphaseType", "physxScene:frictionType", "physxScene:enableCCD", "physxScene:enableStabilization",
    "physxScene:updateType", "physxScene:enableGPUDynamics", "physxScene:enableEnhancedDeterminism",
    "physxScene:enableResidualReporting", "physxScene:enableExternalForcesEveryIteration",
    "physxScene:enableSceneQuerySupport", "physxScene:gpuMaxRigidContactCount", "physxScene:gpuMaxRigidPatchCount",
    "physxScene:gpuHeapCapacity", "physxScene:gpuFoundLostPairsCapacity",
    "physxScene:gpuFoundLostAggregatePairsCapacity", "physxScene:gpuTotalAggregatePairsCapacity",
    "physxScene:gpuMaxSoftBodyContacts", "physxScene:gpuMaxDeformableSurfaceContacts",
    "physxScene:gpuMaxParticleContacts", "physxScene:gpuMaxNumPartitions", "physxScene:gpuCollisionStackSize",
    "physxScene:invertCollisionGroupFilter", "physxScene:reportKinematicKinematicPairs",
    "physxScene:reportKinematicStaticPairs", "physxScene:minPositionIterationCount",
    "physxScene:maxPositionIterationCount", "physxScene:minVelocityIterationCount",
    "physxScene:maxVelocityIterationCount"};

struct ApproximationName {
    std::string_view token;
    UsdMeshApproximation value;
};
// Serves both directions: read_collision maps tokens to values and approximation_token maps values
// back. A token without a row is an error on reading, and a value without a row is written as
// "none".
constexpr ApproximationName kApproximations[] = {
    {"none", UsdMeshApproximation::None},
    {"convexHull", UsdMeshApproximation::ConvexHull},
    {"convexDecomposition", UsdMeshApproximation::ConvexDecomposition},
    {"boundingSphere", UsdMeshApproximation::BoundingSphere},
    {"boundingCube", UsdMeshApproximation::BoundingCube},
    {"meshSimplification", UsdMeshApproximation::MeshSimplification},
    {"sdf", UsdMeshApproximation::Sdf},
};

// One infinite or NaN component is enough to make the whole vector fail.
bool all_finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
// NaN counts as different from zero.
bool any_nonzero(std::span<const float> v) {
    // Negative zero compares equal to zero, so it counts as zero too.
    for (const float x : v) if (!(x == 0.0f)) return true;
    return false;
}

}  // namespace

std::string_view approximation_token(UsdMeshApproximation approximation) {
    for (const ApproximationName& a : kApproximations) if (a.value == approximation) return a.token;
    return "none";
}

// The nested optional keeps three states apart. Outer empty means the API is not applied, inner
// empty means it is applied without disableGravity, and otherwise the inner value is the authored
// flag.
Result<std::optional<std::optional<bool>>> rigid_body_api(const UsdStage& stage, std::string_view prim,
                                                           UsdSchemaReadContext& context) {
    if (!has_api(stage, prim, "PhysxRigidBodyAPI")) return std::optional<std::optional<bool>>();
    record_authored(stage, prim, "PhysxRigidBodyAPI", kPhysxRigidBodyUnsupported, context);
    KORVANE_USD_TRY(disable, read<bool>(stage, prim, "physxRigidBody:disableGravity"));
    // Wraps the inner optional, so the outer one is set even when disable is empty.
    return std::optional<std::optional<bool>>(disable);
}

// Nested in the same way as rigid_body_api: an applied API without a step rate differs from no API
// at all.
Result<std::optional<std::optional<float>>> scene_api(const UsdStage& stage, std::string_view prim,
                                                       UsdSchemaReadContext& context) {
    if (!has_api(stage, prim, "PhysxSceneAPI")) return std::optional<std::optional<float>>();
    record_authored(stage, prim, "PhysxSceneAPI", kPhysxSceneUnsupported, context);
    KORVANE_USD_TRY(steps, read<float>(stage, prim, "physxScene:timeStepsPerSecond"));
    return std::optional<std::optional<float>>(steps);
}

Result<std::optional<PhysxMaterialApi>> physx_material_api(const UsdStage& stage, std::string_view prim,
                                                           UsdSchemaReadContext& context) {
    if (!has_api(stage, prim, "PhysxMaterialAPI")) return std::optional<PhysxMaterialApi>();
    // The combine modes have no field in PhysxMaterialApi, so they are reported; the compliant
    // contact values are stored.
    record_authored(stage, prim, "PhysxMaterialAPI",
                    {"physxMaterial:frictionCombineMode", "physxMaterial:restitutionCombineMode",
                     "physxMaterial:dampingCombineMode"},
                    context);
    PhysxMaterialApi out;
    KORVANE_USD_TRY(stiffness, read<float>(stage, prim, "physxMaterial:compliantContactStiffness"));
    KORVANE_USD_TRY(damping, read<float>(stage, prim, "physxMaterial:compliantContactDamping"));
    KORVANE_USD_TRY(spring, read<bool>(stage, prim, "physxMaterial:compliantContactAccelerationSpring"));
    out.compliant_contact_stiffness = stiffness;
    out.compliant_contact_damping = damping;
    out.compliant_contact_acceleration_spring = spring;
    return std::optional<PhysxMaterialApi>(out);
}

// Takes no context, so nothing is recorded here. Fields that are not authored stay empty, and an
// applied API with no values still gives a record.
Result<std::optional<PhysxArticulationApi>> physx_articulation_api(const UsdStage& stage, std::string_view prim) {
    if (!has_api(stage, prim, "PhysxArticulationAPI")) return std::optional<PhysxArticulationApi>();
    PhysxArticulationApi out;
    KORVANE_USD_TRY(enabled, read<bool>(stage, prim, "physxArticulation:articulationEnabled"));
    KORVANE_USD_TRY(position, read<std::int64_t>(stage, prim, "physxArticulation:solverPositionIterationCount"));
    KORVANE_USD_TRY(velocity, read<std::int64_t>(stage, prim, "physxArticulation:solverVelocityIterationCount"));
    KORVANE_USD_TRY(sleep, read<float>(stage, prim, "physxArticulation:sleepThreshold"));
    KORVANE_USD_TRY(stabilization, read<float>(stage, prim, "physxArticulation:stabilizationThreshold"));
    KORVANE_USD_TRY(self_collisions, read<bool>(stage, prim, "physxArticulation:enabledSelfCollisions"));
    out.articulation_enabled = enabled;
    out.solver_position_iteration_count = position;
    out.solver_velocity_iteration_count = velocity;
    out.sleep_threshold = sleep;
    out.stabilization_threshold = stabilization;
    out.enabled_self_collisions = self_collisions;
    return std::optional<PhysxArticulationApi>(out);
}

// Does not test for an API schema itself. read_collision calls it only after finding a collision
// schema, which keeps other prims from being reported.
Result<std::optional<float>> legacy_collider_attrs(const UsdStage& stage, std::string_view prim,
                                                   UsdSchemaReadContext& context) {
    record_authored(stage, prim, "LegacyPhysxColliderAttrs", {"physxCollider:restOffset"}, context);
    return read<float>(stage, prim, "physxCollider:contactOffset");
}

// Values that mean "not specified" are turned into empty fields, so users of the record need not
// know these special values. An applied API with nothing usable still gives a record, with all
// fields empty.
Result<std::optional<UsdPhysicsMass>> read_mass(const UsdStage& stage, std::string_view prim) {
    if (!has_api(stage, prim, "PhysicsMassAPI")) return std::optional<UsdPhysicsMass>();
    KORVANE_USD_TRY(mass, read<float>(stage, prim, "physics:mass"));
    KORVANE_USD_TRY(density, read<float>(stage, prim, "physics:density"));
    KORVANE_USD_TRY(com, read<Vec3>(stage, prim, "physics:centerOfMass"));
    KORVANE_USD_TRY(inertia, read<Vec3>(stage, prim, "physics:diagonalInertia"));
    KORVANE_USD_TRY(axes, read<QuatWxyz>(stage, prim, "physics:principalAxes"));
    UsdPhysicsMass out;
    // Zero counts as unset: mass 0 with density 1000 leaves the mass empty and keeps the density.
    if (mass && *mass != 0.0f) out.mass = mass;
    if (density && *density != 0.0f) out.density = density;
    // The origin is a valid centre of mass, so unset is recognised by a non-finite component and
    // not by zero.
    if (com && all_finite(*com)) out.center_of_mass = com;
    // Only an all-zero vector is unset; (0, 0, 2) is kept.
    if (inertia && any_nonzero(*inertia)) out.diagonal_inertia = inertia;
    // Four zeros do not describe a rotation.
    if (axes && any_nonzero(axes->wxyz)) out.principal_axes = axes;
    return std::optional<UsdPhysicsMass>(out);
}

// An applied API without targets gives a record with an empty list, which differs from the empty
// optional for a missing API.
Result<std::optional<UsdPhysicsFilteredPairs>> read_filtered_pairs(const UsdStage& stage, std::string_view prim) {
    if (!has_api(stage, prim, "PhysicsFilteredPairsAPI")) return std::optional<UsdPhysicsFilteredPairs>();
    return std::optional<UsdPhysicsFilteredPairs>(
        UsdPhysicsFilteredPairs{relationship_targets(stage, prim, "physics:filteredPairs")});
}

// Either collision schema is enough to produce a record. An unknown approximation token fails the
// read, while a prim with neither schema gives an empty optional and records nothing.
Result<std::optional<UsdPhysicsCollision>> read_collision(const UsdStage& stage, std::string_view prim,
                                                          UsdSchemaReadContext& context) {
    UsdPhysicsCollision out;
    const bool collision_api = has_api(stage, prim, "PhysicsCollisionAPI");
    const bool mesh_api = has_api(stage, prim, "PhysicsMeshCollisionAPI");
    if (collision_api) {
        KORVANE_USD_TRY(enabled, read<bool>(stage, prim, "physics:collisionEnabled"));
        // Collision is on unless it is switched off. With only the mesh schema applied, this field
        // is left at its initial value.
        out.collision_enabled = enabled.value_or(true);
    }
    if (mesh_api) {
        KORVANE_USD_TRY(token, read<std::string>(stage, prim, "physics:approximation"));
        // An applied mesh schema without a token means None, whereas without the schema the field
        // is not set here at all.
        out.approximation = UsdMeshApproximation::None;
        if (token) {
            bool known = false;
            for (const ApproximationName& a : kApproximations) {
                if (a.token == *token) {
                    out.approximation = a.value;
                    known = true;
                }
            }
            if (!known) return fail(fmt::format(kInvalidApproximation, *token, prim));
        }
    }
    // Has to come before the collider attributes, since reading those can add a record to the
    // context.
    if (!collision_api && !mesh_api) return std::optional<UsdPhysicsCollision>();
    KORVANE_USD_TRY(offset, legacy_collider_attrs(stage, prim, context));
    KORVANE_USD_TRY(mass, read_mass(stage, prim));
    KORVANE_USD_TRY(pairs, read_filtered_pairs(stage, prim));
    out.contact_offset = offset;
    out.mass = mass;
    out.filtered_pairs = pairs;
    return std::optional<UsdPhysicsCollision>(out);
}

// The standard and the PhysX material schemas are independent, and one of them is enough for a
// result.
Result<std::optional<UsdPhysicsMaterial>> read_material(const UsdStage& stage, std::string_view prim,
                                                        UsdSchemaReadContext& context) {
    UsdPhysicsMaterial out;
    if (has_api(stage, prim, "PhysicsMaterialAPI")) {
        UsdPhysicsMaterialApi api;
        KORVANE_USD_TRY(dynamic_friction, read<float>(stage, prim, "physics:dynamicFriction"));
        KORVANE_USD_TRY(static_friction, read<float>(stage, prim, "physics:staticFriction"));
        KORVANE_USD_TRY(restitution, read<float>(stage, prim, "physics:restitution"));
        // Stored as authored: unlike in read_mass, a density of zero is not turned into an empty
        // field.
        KORVANE_USD_TRY(density, read<float>(stage, prim, "physics:density"));
        api.dynamic_friction = dynamic_friction;
        api.static_friction = static_friction;
        api.restitution = restitution;
        api.density = density;
        out.material = api;
    }
    // Tests for its own schema, so it can be called whether or not the standard one is applied.
    KORVANE_USD_TRY(physx, physx_material_api(stage, prim, context));
    out.physx_material = physx;
    if (!out.material && !out.physx_material) return std::optional<UsdPhysicsMaterial>();
    return std::optional<UsdPhysicsMaterial>(out);
}

// Used for both bodies and joints, as either may carry the articulation root. The PhysX settings
// are looked at only when the root schema is present.
Result<std::optional<UsdPhysicsArticulation>> read_articulation(const UsdStage& stage, std::string_view prim) {
    if (!has_api(stage, prim, "PhysicsArticulationRootAPI")) return std::optional<UsdPhysicsArticulation>();
    UsdPhysicsArticulation out;
    KORVANE_USD_TRY(physx, physx_articulation_api(stage, prim));
    KORVANE_USD_TRY(pairs, read_filtered_pairs(stage, prim));
    out.physx_articulation = physx;
    out.filtered_pairs = pairs;
    // The record names its own prim, so it still identifies the root when taken out of the body or
    // joint.
    out.path = std::string(prim);
    return std::optional<UsdPhysicsArticulation>(out);
}

Result<std::optional<UsdPhysicsScene>> read_scene(const UsdStage& stage, std::string_view prim,
                                                  UsdSchemaReadContext& context) {
    if (!is_typed(stage, prim, "PhysicsScene")) return std::optional<UsdPhysicsScene>();
    UsdPhysicsScene out;
    KORVANE_USD_TRY(steps, scene_api(stage, prim, context));
    KORVANE_USD_TRY(direction, read<Vec3>(stage, prim, "physics:gravityDirection"));
    KORVANE_USD_TRY(magnitude, read<float>(stage, prim, "physics:gravityMagnitude"));
    // Drops the outer level: a scene without the PhysX schema leaves the field alone, and one with
    // the schema but no rate assigns an empty value.
    if (steps) out.time_steps_per_second = *steps;
    // No default gravity is filled in here; an empty direction or magnitude is left for the caller
    // to resolve.
    out.gravity_direction = direction;
    out.gravity_magnitude = magnitude;
    return std::optional<UsdPhysicsScene>(out);
}

bool UsdPhysicsBody::exists(const UsdStage& stage, std::string_view prim) {
    // A body is recognised by its applied API, so prims of any type can be one.
    return has_api(stage, prim, "PhysicsRigidBodyAPI");
}

// Gathers what is authored on the body prim itself; colliders on child prims are not collected
// here. An error in any of the parts fails the whole body.
Result<std::optional<UsdPhysicsBody>> UsdPhysicsBody::read(const UsdStage& stage, std::string_view prim,
                                                           UsdSchemaReadContext& context) {
    if (!exists(stage, prim)) return std::optional<UsdPhysicsBody>();
    // Comes after the exists test, so these attributes are reported only on prims that really are
    // bodies.
    record_authored(stage, prim, "PhysicsRigidBodyAPI",
                    {"physics:startsAsleep", "physics:velocity", "physics:angularVelocity"}, context);
    UsdPhysicsBody out;
    KORVANE_USD_TRY(kinematic, schema::read<bool>(stage, prim, "physics:kinematicEnabled"));
    KORVANE_USD_TRY(mass, read_mass(stage, prim));
    KORVANE_USD_TRY(gravity, rigid_body_api(stage, prim, context));
    KORVANE_USD_TRY(collision, read_collision(stage, prim, context));
    KORVANE_USD_TRY(articulation, read_articulation(stage, prim));
    KORVANE_USD_TRY(pairs, read_filtered_pairs(stage, prim));
    out.kinematic_enabled = kinematic;
    out.mass = mass;
    // Passes on the inner optional, which may itself be empty when the schema is applied without
    // the flag.
    if (gravity) out.disable_gravity = *gravity;
    out.collision = collision;
    out.articulation = articulation;
    out.filtered_pairs = pairs;
    return std::optional<UsdPhysicsBody>(out);
}

}  // namespace korvane_usd_scene::schema::physics
