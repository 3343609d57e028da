/*
 * Feeds small stages to the schema readers and compares the typed records they return for physics,
 * joints, materials, geometry and whole scenes. A reader fails on invalid authored data, succeeds
 * with nothing when the prim is not of its kind, and otherwise succeeds with a record, which is
 * why many checks unwrap twice. Readers that take a UsdSchemaReadContext append to it the authored
 * attributes they do not support. Its list grows over successive reads, so the expected lists
 * depend on which prims were read before and in what order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "korvane_usd_scene/schema/geom.hpp"
#include "korvane_usd_scene/schema/scene_data.hpp"
#include "stage_files.hpp"

namespace korvane_usd_scene::schema {
namespace {

using test::text_stage;

TEST(PhysicsSchemas, BodiesMassSentinelsAndPhysxRecords) {
    // /Body authors the values that UsdPhysics uses for "not specified": zero mass, density and
    // inertia, and a center of mass at minus infinity. /NoApi carries a PhysX attribute but
    // applies no schema.
    auto s = text_stage(R"(#usda 1.0
def Xform "Bare" ( prepend apiSchemas = ["PhysicsRigidBodyAPI"] ) {}
def Xform "Body" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI", "PhysxRigidBodyAPI"] ) {
    float physics:mass = 0
    float physics:density = 0
    point3f physics:centerOfMass = (-inf, -inf, -inf)
    float3 physics:diagonalInertia = (0, 0, 0)
    quatf physics:principalAxes = (0, 0, 0, 1)
    vector3f physics:velocity = (1, 0, 0)
    float physxRigidBody:linearDamping = 0.1
    float physxRigidBody:cfmScale = 0.1
    bool physxRigidBody:disableGravity = true
}
def Xform "NoApi" { float physxRigidBody:linearDamping = 0.1 }
)");
    // Shared by all three reads below, so the list checked at the end covers them together.
    UsdSchemaReadContext context;
    auto bare = physics::UsdPhysicsBody::read(s, "/Bare", context);
    ASSERT_TRUE(bare && *bare);
    // Nothing is authored on /Bare, and these fields stay empty or false rather than being filled
    // with made-up values.
    EXPECT_FALSE((*bare)->mass || (*bare)->kinematic_enabled || (*bare)->collision || (*bare)->disable_gravity);
    auto body = physics::UsdPhysicsBody::read(s, "/Body", context);
    ASSERT_TRUE(body && *body) << body.error().message;
    const auto& mass = *(*body)->mass;
    // The sentinels are read as absent, so a caller cannot mistake an authored 0 for a real mass.
    EXPECT_FALSE(mass.mass || mass.density || mass.center_of_mass || mass.diagonal_inertia);
    // USD writes the real part of a quaternion first, so this is w = 0, z = 1: a half turn about z
    // and a genuine rotation, which is kept although the other mass fields are dropped.
    EXPECT_EQ(mass.principal_axes->wxyz, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ((*body)->disable_gravity, true);
    // Without the rigid body API the prim is no body, and its stray attribute is not reported
    // either: the list below has entries for /Body alone.
    EXPECT_FALSE(*physics::UsdPhysicsBody::read(s, "/NoApi", context));
    EXPECT_EQ(context.unsupported_authored_attrs,
              (std::vector<UsdUnsupportedAuthoredAttr>{{"/Body", "PhysicsRigidBodyAPI", "physics:velocity"},
                                                       {"/Body", "PhysxRigidBodyAPI", "physxRigidBody:linearDamping"},
                                                       {"/Body", "PhysxRigidBodyAPI", "physxRigidBody:cfmScale"}}));
}

TEST(PhysicsSchemas, PhysxMaterialsAndLegacyColliderAttributes) {
    auto s = text_stage(R"(#usda 1.0
def Material "M" ( prepend apiSchemas = ["PhysxMaterialAPI"] ) {
    uniform token physxMaterial:frictionCombineMode = "max"
    float physxMaterial:compliantContactStiffness = 100
    bool physxMaterial:compliantContactAccelerationSpring = true
}
def Cube "C" ( prepend apiSchemas = ["PhysicsCollisionAPI"] ) {
    float physxCollider:restOffset = 0.01
    float physxCollider:contactOffset = 0.02
}
)");
    UsdSchemaReadContext context;
    auto m = physics::read_material(s, "/M", context);
    ASSERT_TRUE(m && *m);
    EXPECT_FALSE((*m)->material);  // PhysicsMaterialAPI is not applied
    // The PhysX part is filled independently of the standard one, so a material may have either
    // without the other.
    EXPECT_EQ((*m)->physx_material->compliant_contact_stiffness, 100.0f);
    EXPECT_EQ((*m)->physx_material->compliant_contact_acceleration_spring, true);
    auto c = physics::read_collision(s, "/C", context);
    // /C applies no PhysX schema, yet the contact offset is still honoured. The rest offset
    // authored next to it is only reported, under LegacyPhysxColliderAttrs.
    EXPECT_EQ((*c)->contact_offset, 0.02f);
    // Not authored on /C: applying PhysicsCollisionAPI is enough to switch collision on.
    EXPECT_EQ((*c)->collision_enabled, true);
    // /M was read before /C with the same context, which fixes the order of these two entries.
    EXPECT_EQ(context.unsupported_authored_attrs,
              (std::vector<UsdUnsupportedAuthoredAttr>{{"/M", "PhysxMaterialAPI", "physxMaterial:frictionCombineMode"},
                                                       {"/C", "LegacyPhysxColliderAttrs", "physxCollider:restOffset"}}));
}

TEST(PhysicsSchemas, CollisionApproximationTokens) {
    struct Case {
        const char* authored;
        // No value here means the read must fail with the message below; otherwise the message is
        // not looked at.
        std::optional<physics::UsdMeshApproximation> approximation;
        const char* message;
    };
    // Tokens are case-sensitive: convexHull is accepted and ConvexHull is rejected. A value of the
    // wrong type gets a different message from an unknown token, so the two mistakes can be told
    // apart.
    const Case cases[] = {
        {"uniform token physics:approximation = \"convexHull\"", physics::UsdMeshApproximation::ConvexHull, ""},
        {"uniform token physics:approximation = \"sdf\"", physics::UsdMeshApproximation::Sdf, ""},
        {"", physics::UsdMeshApproximation::None, ""},
        {"uniform token physics:approximation = \"ConvexHull\"", std::nullopt,
         "invalid PhysicsMeshCollisionAPI physics:approximation token \"ConvexHull\" on /M"},
        {"int physics:approximation = 1", std::nullopt,
         "USD attribute /M.physics:approximation expected string or token, got int"},
    };
    for (const Case& c : cases) {
        // Applies PhysicsMeshCollisionAPI alone, without PhysicsCollisionAPI.
        auto s = text_stage(std::string("#usda 1.0\ndef Mesh \"M\" ( prepend apiSchemas = [\"PhysicsMeshCollisionAPI\"] ) {\n") +
                            c.authored + "\n}\n");
        UsdSchemaReadContext context;
        auto collision = physics::read_collision(s, "/M", context);
        if (c.approximation) {
            ASSERT_TRUE(collision && *collision) << c.authored;
            EXPECT_EQ((*collision)->approximation, c.approximation);
            // The mesh schema yields a collision record but does not enable collision, in contrast
            // to /C in the test above, which applies PhysicsCollisionAPI.
            EXPECT_FALSE((*collision)->collision_enabled);
        } else {
            ASSERT_FALSE(collision) << c.authored;
            EXPECT_EQ(collision.error().message, c.message);
        }
    }
}

TEST(JointSchemas, RecordsDrivesLimitsAndErrors) {
    auto s = text_stage(R"(#usda 1.0
def PhysicsRevoluteJoint "J" ( prepend apiSchemas = ["PhysicsDriveAPI:angular", "PhysicsDriveAPI:linear", "PhysicsLimitAPI:rotX"] ) {
    rel physics:body0 = </A>
    rel physics:body1 = </B>
    uniform token physics:axis = "Z"
    float physics:lowerLimit = -inf
    float physics:upperLimit = 1e30
    float physics:breakForce = 500
    float physics:breakTorque = inf
    float drive:angular:physics:stiffness = 10
    uniform token drive:angular:physics:type = "force"
    float limit:rotX:physics:low = -1
}
def PhysicsJoint "Free" {}
def PhysicsCustomJoint "Custom" {}
def PhysicsJoints "NotAJoint" {}
def PhysicsFixedJoint "Two" { rel physics:body0 = [</A>, </B>] }
def PhysicsRevoluteJoint "LowerAxis" { uniform token physics:axis = "y" }
def PhysicsRevoluteJoint "Velocity" ( prepend apiSchemas = ["PhysicsDriveAPI:angular"] ) { uniform token drive:angular:physics:type = "velocity" }
def PhysicsRevoluteJoint "Empty" ( prepend apiSchemas = ["PhysicsLimitAPI:"] ) {}
)");
    UsdSchemaReadContext context;
    auto j = joint::UsdPhysicsJoint::read(s, "/J", context);
    ASSERT_TRUE(j && *j) << j.error().message;
    EXPECT_EQ((*j)->kind.tag, joint::UsdPhysicsJointKindTag::Revolute);
    EXPECT_EQ((*j)->body0, "/A");
    EXPECT_EQ((*j)->axis, joint::JointAxis::Z);
    // Infinite and huge limits pass through unchanged; turning them into "no limit" is left to
    // whoever uses the record.
    EXPECT_EQ((*j)->lower_limit, -INFINITY);
    EXPECT_EQ((*j)->upper_limit, 1e30f);
    // Drives follow the order in apiSchemas. "linear" has no attributes at all and still gets an
    // entry, with an empty stiffness, because applying the schema instance is what creates a
    // drive.
    ASSERT_EQ((*j)->drives.size(), 2u);
    EXPECT_EQ((*j)->drives[0].name, "angular");
    EXPECT_EQ((*j)->drives[0].stiffness, 10.0f);
    EXPECT_EQ((*j)->drives[1].name, "linear");
    EXPECT_FALSE((*j)->drives[1].stiffness);
    EXPECT_EQ((*j)->limits.at(0).low, -1.0f);
    // Only the finite breakForce of 500 is reported. The breakTorque of inf means that the joint
    // never breaks, so ignoring it loses nothing.
    EXPECT_EQ(context.unsupported_authored_attrs,
              (std::vector<UsdUnsupportedAuthoredAttr>{{"/J", "PhysicsJoint", "physics:breakForce"}}));
    auto free = joint::UsdPhysicsJoint::read(s, "/Free", context);
    // A plain PhysicsJoint, with no more specific type, reads as a free joint.
    EXPECT_EQ((*free)->kind.tag, joint::UsdPhysicsJointKindTag::Free);
    // Joints are enabled unless the stage says otherwise, while collision between the joined
    // bodies is not.
    EXPECT_TRUE((*free)->joint_enabled);
    EXPECT_FALSE((*free)->body0 || (*free)->collision_enabled);
    // An unknown joint type is still a joint and keeps its type name, so callers can tell which
    // one it was.
    EXPECT_EQ((*joint::UsdPhysicsJoint::read(s, "/Custom", context))->kind.type_name, "PhysicsCustomJoint");
    // The type PhysicsJoints differs from a joint type by one letter, so a loose match on the
    // beginning of the name would wrongly accept it.
    EXPECT_FALSE(*joint::UsdPhysicsJoint::exists(s, "/NotAJoint"));
    struct Failure {
        const char* prim;
        const char* message;
    };
    // Each of these is an error rather than a skipped joint. Axis letters must be upper case, a
    // body relationship may hold at most one target, and a multiple-apply schema needs a name
    // after its colon.
    const Failure failures[] = {
        {"/Two", "joint relationship /Two.physics:body0 has 2 targets; expected zero or one"},
        {"/LowerAxis", "invalid physics joint axis \"y\" on /LowerAxis.physics:axis; expected X, Y, or Z"},
        {"/Velocity", "invalid drive type \"velocity\" on /Velocity.drive:angular:physics:type; expected force or acceleration"},
        {"/Empty", "multiple-apply API schema PhysicsLimitAPI: on prim /Empty has empty instance name"},
    };
    for (const Failure& f : failures) {
        auto r = joint::UsdPhysicsJoint::read(s, f.prim, context);
        ASSERT_FALSE(r) << f.prim;
        EXPECT_EQ(r.error().message, f.message);
    }
}

TEST(ShadeSchemas, ShaderChoiceAndBindingStrength) {
    // In /M the plain surface output leads to an Xform, and the shader that is listed first is
    // connected to nothing. Only the mdl output reaches a shader, through /M/Pbr.outputs:out.
    auto s = text_stage(R"(#usda 1.0
def Material "M" {
    token outputs:surface.connect = </NotShader.outputs:surface>
    token outputs:mdl:surface.connect = </M/Pbr.outputs:out>
    def Shader "First" { uniform token info:id = "UsdPreviewSurface" }
    def Shader "Pbr" { uniform token info:id = "UsdPreviewSurface" color3f inputs:diffuseColor = (0.2, 0.4, 0.6)
        float inputs:roughness.connect = </M/Tex.outputs:r> }
    def Shader "Tex" { uniform token info:id = "UsdUVTexture" asset inputs:file = @rough.png@ }
}
def Xform "NotShader" {}
def Material "Weak" {}
def Material "Strong" {}
def Xform "Robot" {
    rel material:binding = </Strong> ( bindMaterialAs = "strongerThanDescendants" )
    def Xform "Arm" {
        rel material:binding = </Weak>
        def Cube "Part" { rel material:binding:physics = </M> }
    }
}
def Xform "Plain" { rel material:binding = </Weak> def Cube "Part" { rel material:binding = </M> } }
def Xform "Applied" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
    rel material:binding = </Weak>
    def Cube "Part" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {}
}
def Xform "Unapplied" { rel material:binding = </M> def Cube "Part" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {} }
)");
    UsdSchemaReadContext context;
    auto m = shade::UsdMaterial::read(s, "/M", context);
    ASSERT_TRUE(m && *m) << m.error().message;
    ASSERT_TRUE((*m)->shader);
    // The connection decides, not child order: /M/First is a preview surface too and comes
    // earlier, but no output leads to it.
    EXPECT_EQ((*m)->shader->path, "/M/Pbr");
    EXPECT_EQ((*m)->shader->diffuse_color, (attribute::Vec3{0.2f, 0.4f, 0.6f}));
    // Roughness has no value of its own. The reader follows its connection to the UsdUVTexture and
    // takes the path from that shader's file input.
    EXPECT_EQ((*m)->shader->roughness_texture->authored, "rough.png");
    auto bound = shade::UsdMaterialBinding::read(s, "/Robot/Arm/Part");
    // Part has no general binding, so its ancestors decide. Arm is nearer with /Weak, but /Robot
    // marks its binding strongerThanDescendants.
    EXPECT_EQ((*bound)->material, "/Strong");  // stronger than descendants wins
    // The physics binding is a purpose of its own: it sets the physics material and leaves the
    // visual one to the ancestors.
    EXPECT_EQ((*bound)->physics_material, "/M");
    auto plain = shade::UsdMaterialBinding::read(s, "/Plain/Part");
    EXPECT_EQ((*plain)->material, "/M");  // the nearest binding
    EXPECT_EQ((*plain)->physics_material, "/M");
    // With MaterialBindingAPI applied, only prims that apply it bind.
    auto applied = shade::UsdMaterialBinding::read(s, "/Applied/Part");
    // Part applies the API without binding anything and inherits from its parent, which applies it
    // too. The bindings under /Plain and /Robot count although no prim there applies the API.
    EXPECT_EQ((*applied)->material, "/Weak");
    EXPECT_EQ((*applied)->physics_material, "/Weak");  // all purposes stand in for physics
    auto unapplied = shade::UsdMaterialBinding::read(s, "/Unapplied/Part");
    // The parent binds /M but does not apply the API, while Part does, so the parent's binding is
    // ignored. A record still comes back, with an empty material, unlike /NotShader below, which
    // yields no record.
    EXPECT_FALSE((*unapplied)->material);
    EXPECT_FALSE(*shade::UsdMaterialBinding::read(s, "/NotShader"));  // nothing bound
}

// Collection bindings: membership by expansion rule, excludes, included
// collections and includeRoot; a prim's own direct binding beats its
// parent's collection unless that is stronger than descendants.
TEST(ShadeSchemas, CollectionBindingsByMembership) {
    // The set "nested" includes itself as well as "only", so a membership test has to stop at a
    // collection it is already visiting. "all" has no includes and gets its members from
    // includeRoot alone.
    auto s = text_stage(R"(#usda 1.0
def Material "Coll" {}
def Material "Direct" {}
def Material "Phys" {}
def Xform "Sets" ( prepend apiSchemas = ["CollectionAPI:arm", "CollectionAPI:only", "CollectionAPI:all",
                                          "CollectionAPI:nested"] ) {
    rel collection:arm:includes = </R/Arm>
    rel collection:arm:excludes = </R/Arm/Skip>
    uniform token collection:only:expansionRule = "explicitOnly"
    rel collection:only:includes = </R/Leg>
    bool collection:all:includeRoot = true
    rel collection:all:excludes = </S/Arm>
    rel collection:nested:includes = [</Sets.collection:only>, </Sets.collection:nested>]
}
def Xform "R" {
    rel material:binding:collection:c = [</Sets.collection:arm>, </Coll>]
    rel material:binding:collection:physics:p = [</Sets.collection:nested>, </Phys>]
    rel material:binding:collection:a:b:c = [</Sets.collection:only>, </Coll>]
    rel material:binding = </Direct>
    def Xform "Arm" {
        def Cube "Hand" {}
        def Cube "Skip" {}
        def Cube "Own" { rel material:binding = </Direct> }
    }
    def Xform "Leg" { def Cube "Foot" {} }
}
def Xform "S" {
    rel material:binding:collection:c = [</Sets.collection:all>, </Coll>] ( bindMaterialAs = "strongerThanDescendants" )
    def Xform "Arm" { def Cube "In" { rel material:binding = </Direct> } }
    def Cube "Out" { rel material:binding = </Direct> }
}
)");
    struct Case {
        const char* prim;
        const char* material;
        const char* physics;
    };
    // On /R the collection binding beats the direct one where the prim is a member, so Hand gets
    // /Coll. Hand is not in "nested", so its physics material falls back to the general one.
    // /R/Leg is, by way of "only", and gets /Phys.
    const Case cases[] = {
        {"/R/Arm/Hand", "/Coll", "/Coll"},      // under the included arm
        {"/R/Arm/Skip", "/Direct", "/Direct"},  // excluded: the parent's direct binding
        {"/R/Arm/Own", "/Direct", "/Direct"},   // its own direct binding is nearer
        {"/R/Leg", "/Coll", "/Phys"},           // explicitOnly, through the three-part name and the nested set
        {"/R/Leg/Foot", "/Direct", "/Direct"},  // explicitOnly does not reach below
        {"/S/Out", "/Coll", "/Coll"},           // includeRoot, stronger than the prim's own binding
        {"/S/Arm/In", "/Direct", "/Direct"},    // excluded from the root-wide set
    };
    for (const Case& c : cases) {
        auto bound = shade::UsdMaterialBinding::read(s, c.prim);
        ASSERT_TRUE(bound && *bound) << c.prim;
        EXPECT_EQ((*bound)->material, c.material) << c.prim;
        EXPECT_EQ((*bound)->physics_material, c.physics) << c.prim;
    }
}

TEST(GeomSchemas, ShapesDefaultsVisibilityAndTexcoords) {
    auto s = text_stage(R"(#usda 1.0
def Cube "Cube" {}
def Capsule "Capsule" {}
def Xform "Hidden" ( ) { token visibility = "invisible" def Sphere "Ball" {} }
def Sphere "Guide" { uniform token purpose = "guide" }
def Cylinder "BadAxis" { uniform token axis = "x" }
def Cone "Cone" {}
def Mesh "Mesh" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
    texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1)]
    int[] primvars:st:indices = [0, 2, 2]
}
def Mesh "BadIndex" { texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1)] int[] primvars:st:indices = [3] }
)");
    UsdSchemaReadContext context;
    auto read = [&](const char* prim) { return geom::UsdGeometry::read(s, prim, context); };
    // Nothing is authored on /Cube or /Capsule, so these numbers and the Z axis are the fallbacks
    // of the UsdGeom schemas.
    EXPECT_EQ(std::get<geom::Cube>((*read("/Cube"))->kind).size, 2.0f);
    const auto capsule = std::get<geom::Capsule>((*read("/Capsule"))->kind);
    EXPECT_EQ(capsule.radius, 0.5f);
    EXPECT_EQ(capsule.height, 1.0f);
    EXPECT_EQ(capsule.axis, geom::UsdGeomAxis::Z);
    // Invisibility is inherited: only the parent /Hidden authors it.
    EXPECT_FALSE((*read("/Hidden/Ball"))->visible);
    // Guide geometry counts as not visible even though no visibility is authored.
    EXPECT_FALSE((*read("/Guide"))->visible);
    EXPECT_TRUE((*read("/Cube"))->visible);
    EXPECT_EQ(read("/BadAxis").error().message, "invalid UsdGeom axis \"x\" on /BadAxis; expected X, Y, or Z");
    // A cone is a shape this reader does not handle: it succeeds with nothing, whereas the bad
    // axis on a supported cylinder above is an error.
    EXPECT_FALSE(*read("/Cone"));
    // A mesh authored in the stage itself is keyed by its own prim path.
    EXPECT_EQ(std::get<geom::Mesh>((*read("/Mesh"))->kind).source, "/Mesh");
    auto mesh = geom::UsdMesh::read(s, "/Mesh");
    // The indices are expanded into one value per entry: 0, 2, 2 pick (0, 0), (1, 1) and (1, 1)
    // from the three authored pairs.
    EXPECT_EQ(*(*mesh)->texcoords, (std::vector<attribute::Vec2>{{0, 0}, {1, 1}, {1, 1}}));
    // Three values allow indices 0 to 2, so 3 is the first one out of range. It is refused instead
    // of being clamped.
    EXPECT_EQ(geom::UsdMesh::read(s, "/BadIndex").error().message,
              "primvar index 3 for primvars:st:indices is out of bounds for 3 values");
}

TEST(GeomSchemas, MeshesReferencingOneAssetShareTheirSourceKey) {
    test::StageFiles files;
    files.write("assets/part.usda", R"(#usda 1.0
def Mesh "Part" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    def GeomSubset "red" { uniform token elementType = "face" uniform token familyName = "materialBind" int[] indices = [0] }
}
)");
    // /a and /b add nothing to the asset, while /c replaces its points and therefore has a
    // different shape.
    const auto root = files.write("scene.usda", R"(#usda 1.0
def Mesh "a" ( references = @assets/part.usda@</Part> ) {}
def Mesh "b" ( references = @assets/part.usda@</Part> ) {}
def Mesh "c" ( references = @assets/part.usda@</Part> ) { point3f[] points = [(0, 0, 0), (2, 0, 0), (2, 2, 0)] }
)");
    auto s = test::open_ok(root);
    UsdSchemaReadContext context;
    auto key = [&](const char* prim) { return std::get<geom::Mesh>((*geom::UsdGeometry::read(s, prim, context))->kind).source; };
    // The key names the asset layer and the prim inside it, so both uses map to one mesh.
    EXPECT_EQ(key("/a"), "assets/part.usda#/Part");
    EXPECT_EQ(key("/b"), "assets/part.usda#/Part");
    // The local points make the asset's key wrong for this prim. Sharing it would give /c the
    // shape of /a and /b.
    EXPECT_EQ(key("/c"), "/c");
    const auto subsets = *geom::read_mesh_subsets(s, "/a");
    ASSERT_EQ(subsets.size(), 1u);
    // Subsets get a key of the same nature, leading to the indices attribute in the asset, so it
    // does not depend on the stage path /a.
    EXPECT_EQ(subsets[0].source, "16:assets/part.usda#/Part/red.indices");
    EXPECT_EQ(subsets[0].face_indices, (std::vector<std::uint64_t>{0}));
}

TEST(SceneData, FirstPhysicsSceneAndArticulationsOffBodies) {
    auto s = text_stage(R"(#usda 1.0
( defaultPrim = "World" upAxis = "Z" )
def Xform "World" ( prepend apiSchemas = ["PhysicsArticulationRootAPI"] ) {
    def PhysicsScene "Scene" { vector3f physics:gravityDirection = (0, 0, -1) float physics:gravityMagnitude = 9.81 }
    def PhysicsScene "Second" { float physics:gravityMagnitude = 1 }
    def Xform "Body" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsArticulationRootAPI"] ) {}
}
def Xform "Looks" {}
)");
    UsdSchemaReadContext context;
    auto data = scene::UsdSceneData::read(s, context);
    ASSERT_TRUE(data) << data.error().message;
    // Both scenes are valid, and the first in traversal order is taken; the gravity magnitude of 1
    // on /World/Second is ignored.
    EXPECT_EQ(data->physics_scene->first, "/World/Scene");
    EXPECT_EQ(data->physics_scene->second.gravity_magnitude, 9.81f);
    // /World/Body applies the articulation root API as well, but it is also a rigid body and is
    // left out; only the root on the plain Xform is listed.
    ASSERT_EQ(data->articulations.size(), 1u);
    EXPECT_EQ(data->articulations[0].path, "/World");
    // Root prims are listed whether or not they are the default prim, in authored order.
    EXPECT_EQ(data->root_prim_paths, (std::vector<std::string>{"/World", "/Looks"}));
    EXPECT_EQ(data->default_prim_path, "/World");
    EXPECT_EQ(data->up_axis, "Z");
}

}  // namespace
}  // namespace korvane_usd_scene::schema
