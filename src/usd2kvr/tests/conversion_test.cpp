// The conversion phases, each through a small stage: joints and their
// actuators, bodies, geometries, scene options and the final assembly.

#include <gtest/gtest.h>

#include <cmath>

#include "stage_world.hpp"
#include "support/log_capture.hpp"

namespace usd2kvr {
namespace {

namespace kvr = korvane_scene_descriptor;
using test::kBody;
using test::links_of;
using test::StageFolder;

// Writes a rigid body prim. The text in extra lands inside the schema list after the first entry,
// so it must begin with a comma; content goes between the braces as it is.
std::string body(const char* name, const char* extra = "", const char* content = "") {
    return fmt::format("def Xform \"{}\" ( prepend apiSchemas = [\"PhysicsRigidBodyAPI\"{}] ) {{ {} }}\n", name, extra, content);
}

// Writes a joint prim. An empty body name leaves its relationship out, which makes the world that
// end of the joint. The extra text is a run of attributes placed before the closing brace.
std::string joint(const char* type, const char* name, const char* body0, const char* body1, const char* extra = "") {
    std::string out = fmt::format("def {} \"{}\" {{\n", type, name);
    if (*body0) out += fmt::format("    rel physics:body0 = <{}>\n", body0);
    if (*body1) out += fmt::format("    rel physics:body1 = <{}>\n", body1);
    return out + extra + "\n}\n";
}

// The conversion phases run on a written stage, their diagnostics kept for the test.
korvane_usd_scene::Result<kvr::World> convert_keeping(const std::filesystem::path& path,
                                                      diagnostic::ConverterDiagnostics& diagnostics) {
    // Runs open, build and into_world by hand, so that the caller still holds the diagnostics
    // afterwards. Stage and graph are moved from one phase to the next, and each phase is checked
    // before its result is used.
    auto stage = korvane_usd_scene::stage::UsdStage::open(path);
    if (!stage) return velor_utils::error(std::move(stage.error()));
    auto graph = graph::SceneGraph::build(std::move(*stage), diagnostics);
    if (!graph) return velor_utils::error(std::move(graph.error()));
    return into_world(std::move(*graph), diagnostics);
}

TEST(JointConversion, OrientsTreesAndReversesJoints) {
    StageFolder folder;
    // A's joint to the world is authored from A's side; B hangs from A with B as body0.
    auto world = folder.convert("#usda 1.0\n" + body("A") + body("B") +
                                joint("PhysicsRevoluteJoint", "j1", "/A", "", "uniform token physics:axis = \"Z\"") +
                                joint("PhysicsRevoluteJoint", "j2", "/B", "/A",
                                      "uniform token physics:axis = \"X\"\n float physics:lowerLimit = -inf\n"
                                      "float physics:upperLimit = 45"));
    ASSERT_TRUE(world) << world.error();
    ASSERT_EQ(world->hierarchy.bodies.size(), 1u);
    const auto& a = world->hierarchy.bodies[0];
    // A joint to the world fixes the base, so the root is not free.
    EXPECT_FALSE(a.free);
    EXPECT_EQ(a.link.name, "/A");
    EXPECT_EQ(a.link.joints.at(0).axis, (kvr::Vec3{{0, 0, -1}}));  // reached from the world: reversed
    const auto& b = a.link.children.at(0);
    EXPECT_EQ(b.name, "/B");
    // The tree runs from A to B while the joint was authored from B to A, so the X axis is
    // reversed here too.
    EXPECT_EQ(b.joints.at(0).axis, (kvr::Vec3{{-1, 0, 0}}));
    // Reversing a joint flips its axis and not its limits: turning B against A by θ about X is the
    // same as turning A against B by θ about -X. The lower limit therefore stays the lower one,
    // and an infinite limit passes through unchanged.
    EXPECT_EQ(b.joints.at(0).pos_limit.lower, -INFINITY);
    // 45° is 0.785398 radians.
    EXPECT_NEAR(b.joints.at(0).pos_limit.upper, 0.785398f, 1e-6f);
    // The joint between A and the world adds no pair, as a pair needs two links.
    EXPECT_EQ(world->collision_ignores.link_pairs, (std::vector<std::array<std::string, 2>>{{"/A", "/B"}}));
}

TEST(JointConversion, RefusedJointSets) {
    StageFolder folder;
    // Every case gets the same three bodies, so a message depends on the joints alone. C is in
    // play just for the three-joint ring.
    const std::string bodies = "#usda 1.0\n" + body("A") + body("B") + body("C");
    struct Case {
        std::string joints;
        std::string message;
    };
    // The messages start with the path of the stage file, which lies in a folder made for this
    // test.
    const std::string path = (folder.dir() / "stage.usda").string();
    const Case cases[] = {
        {joint("PhysicsRevoluteJoint", "j", "", ""), path + ": joint /j has world/world endpoints"},
        {joint("PhysicsRevoluteJoint", "j", "/A", "/Nope"), path + ": joint /j target /Nope is not a collected rigid body"},
        {joint("PhysicsRevoluteJoint", "j", "/A", "/A"), path + ": joint /j has identical endpoints /A"},
        {joint("PhysicsRevoluteJoint", "j", "", "/A", "bool physics:excludeFromArticulation = true"),
         path + ": enabled excluded joint /j\" must be PhysicsFixedJoint, found PhysicsRevoluteJoint"},
        {joint("PhysicsRevoluteJoint", "j", "", "/A", "quatf physics:localRot1 = (0, 0, 0, 0)"),
         path + ": joint /j has a local rotation of zero or non-finite length"},
        {joint("PhysicsRevoluteJoint", "j1", "", "/A") + joint("PhysicsRevoluteJoint", "j2", "", "/A"),
         path + ": joint /j2 forms a residual non-excluded cycle"},
        {joint("PhysicsRevoluteJoint", "ab", "/A", "/B") + joint("PhysicsRevoluteJoint", "bc", "/B", "/C") +
             joint("PhysicsRevoluteJoint", "ca", "/C", "/A"),
         path + ": joint /bc forms a residual non-excluded cycle"},
    };
    // In the last case the tree starts at A and takes both of A's joints, ab and ca, before going
    // further; bc is then the joint left over, and the message must name it. With two joints from
    // the world to A, the second by name is the surplus one.
    for (const Case& c : cases) EXPECT_EQ(folder.error_of(bodies + c.joints), c.message) << c.joints;
    // A disabled joint with bad endpoints is ignored altogether.
    EXPECT_TRUE(folder.convert(bodies + joint("PhysicsRevoluteJoint", "j", "", "", "bool physics:jointEnabled = false")));
}

TEST(JointConversion, AnAmbiguousFloatingRootIsTheSmallestPath) {
    StageFolder folder;
    // B is the body1 of both joints: A and C could each be the root.
    const auto path = folder.write("stage.usda", "#usda 1.0\n" + body("A") + body("B") + body("C") +
                                                     joint("PhysicsRevoluteJoint", "ab", "/A", "/B") +
                                                     joint("PhysicsRevoluteJoint", "cb", "/C", "/B"));
    // Declared here and not inside the helper, because the conversion succeeds and its choice of
    // root shows up in the diagnostics alone.
    diagnostic::ConverterDiagnostics diagnostics;
    auto world = convert_keeping(path, diagnostics);
    ASSERT_TRUE(world) << world.error().message;
    ASSERT_EQ(world->hierarchy.bodies.size(), 1u);
    const auto& a = world->hierarchy.bodies[0].link;
    EXPECT_EQ(a.name, "/A");
    // The chain is A, B, C: the joint ab is followed as authored, and cb from its body1 back to
    // its body0.
    const auto& c = a.children.at(0).children.at(0);
    EXPECT_EQ(c.name, "/C");  // reached through the reversed joint
    // The whole text is compared, so a further diagnostic would fail the test as well.
    EXPECT_EQ(diagnostics.details_text(), "unsupported USD feature details:\n  - unsupported ambiguous floating joint root in " +
                                              path.string() + "#/A, selected deterministic minimum prim path");
}

TEST(JointConversion, LoopsCloseThroughExcludedFixedJointsAsWelds) {
    StageFolder folder;
    // The joints ab and bc form the tree. The third joint would close a ring and be refused, but
    // being fixed and excluded from the articulation it becomes a weld instead.
    auto world = folder.convert(
        "#usda 1.0\n" + body("A") + body("B") + body("C") + joint("PhysicsRevoluteJoint", "ab", "/A", "/B") +
        joint("PhysicsRevoluteJoint", "bc", "/B", "/C") +
        joint("PhysicsFixedJoint", "ca", "/C", "/A",
              "bool physics:excludeFromArticulation = true\npoint3f physics:localPos0 = (1, 2, 3)\n"
              "point3f physics:localPos1 = (4, 5, 6)") +
        "def PhysicsJoint \"free\" { rel physics:body1 = </A> }\n");
    ASSERT_TRUE(world) << world.error();
    ASSERT_EQ(world->hierarchy.bodies.size(), 1u);
    EXPECT_EQ(world->hierarchy.bodies[0].link.name, "/A");
    ASSERT_TRUE(world->hierarchy.bodies[0].free);
    EXPECT_EQ(world->hierarchy.bodies[0].free->name, "/free");  // the PhysicsJoint names the floating base
    ASSERT_EQ(world->equality_constraint_set.welds.size(), 1u);
    const auto& weld = std::get<kvr::constraint::WeldLinkAnchor>(world->equality_constraint_set.welds[0].weld_type);
    // link_a is the joint's body0 and link_b its body1.
    EXPECT_EQ(weld.link_a, "/C");
    EXPECT_EQ(weld.link_b, "/A");
    // The anchor is localPos1, the joint's position in the frame of body1.
    EXPECT_EQ(weld.anchor, (kvr::Vec3{{4, 5, 6}}));
    // Position from localPos0 first, then a rotation with w in front: (1, 0, 0, 0) is the
    // identity, unlike in kvr::Quat, which puts w last. No local rotations are authored, hence the
    // identity.
    EXPECT_EQ(weld.relative_pose, (std::array<float, 7>{1, 2, 3, 1, 0, 0, 0}));
}

// Each case writes one body joined to the world by a joint with the given drive and limits, then
// hands the single actuator to its check. The kind follows from the gains: stiffness gives a
// position actuator, damping alone a velocity actuator, and neither gives a motor.
TEST(ActuatorConversion, DrivesChooseKindGainsAndRanges) {
    struct Case {
        const char* type;
        const char* drive;
        const char* limits;
        // The instance name of the drive schema: angular for revolute joints, linear for prismatic
        // ones. It must match the prefix of the attributes in drive.
        const char* instance;
        std::function<void(const kvr::actuator::Actuator&)> check;
    };
    using namespace kvr::actuator;
    const Case cases[] = {
        {"PhysicsRevoluteJoint", "float drive:angular:physics:stiffness = 10\nfloat drive:angular:physics:damping = 2",
         "float physics:lowerLimit = -57.29578\nfloat physics:upperLimit = 57.29578", "angular",
         [](const Actuator& a) {
             const auto& p = std::get<PositionParam>(a.actuator_type);
             // Angular gains are authored per degree and stored per radian: 10 × 57.29578 =
             // 572.958, and the damping 2 becomes 114.592.
             EXPECT_NEAR(p.kp, 572.958f, 1e-2f);
             EXPECT_NEAR(p.damping_value, 114.592f, 1e-2f);
             EXPECT_TRUE(p.implicit_stiffness);
             // The control range of a position actuator comes from the joint limits: ±57.29578° is
             // ±1 radian.
             EXPECT_NEAR(a.ctrlrange->lower, -1.0f, 1e-6f);
             EXPECT_NEAR(a.ctrlrange->upper, 1.0f, 1e-6f);
             // No maxForce is authored, so there is no force range.
             EXPECT_FALSE(a.forcerange);
         }},
        {"PhysicsPrismaticJoint", "float drive:linear:physics:stiffness = 10\nfloat drive:linear:physics:damping = 2",
         "float physics:lowerLimit = 1\nfloat physics:upperLimit = -1", "linear",
         [](const Actuator& a) {
             // A prismatic joint has no angles, so the gain 10 passes through unchanged and can be
             // compared exactly.
             EXPECT_EQ(std::get<PositionParam>(a.actuator_type).kp, 10.0f);
             // The lower limit 1 lies above the upper limit -1, and such an inverted pair yields
             // no control range.
             EXPECT_FALSE(a.ctrlrange);
         }},
        {"PhysicsRevoluteJoint", "float drive:angular:physics:maxForce = 100", "", "angular",
         [](const Actuator& a) {
             // A motor is driven by force, so maxForce bounds both the force and the control: 100
             // becomes -100 to 100 in each.
             EXPECT_TRUE(std::holds_alternative<actuator_type::Motor>(a.actuator_type));
             EXPECT_EQ(a.forcerange, (kvr::physics::Range{-100, 100}));
             EXPECT_EQ(a.ctrlrange, (kvr::physics::Range{-100, 100}));
         }},
        {"PhysicsRevoluteJoint", "float drive:angular:physics:damping = 5\nfloat drive:angular:physics:maxForce = inf", "",
         "angular",
         [](const Actuator& a) {
             // The damping becomes the velocity gain, again per radian: 5 / 0.017453292 is about
             // 286.48.
             EXPECT_NEAR(std::get<actuator_type::Velocity>(a.actuator_type).value, 5 / 0.017453292f, 1e-3f);
             // An infinite maxForce means no bound, so the range stays empty instead of holding
             // infinities.
             EXPECT_FALSE(a.forcerange);
         }},
        {"PhysicsRevoluteJoint", "uniform token drive:angular:physics:type = \"acceleration\"\nfloat drive:angular:physics:stiffness = 10",
         "", "angular", [](const Actuator& a) { EXPECT_TRUE(std::holds_alternative<actuator_type::Motor>(a.actuator_type)); }},
        {"PhysicsRevoluteJoint", "", "", "angular",
         [](const Actuator& a) {
             // A joint without a drive still gets an actuator, a motor without ranges, named by
             // the joint's path and a suffix.
             EXPECT_EQ(a.name, "/j_actuator");
             EXPECT_EQ(std::get<actuator_target::Joint>(a.target).value, "/j");
             EXPECT_TRUE(std::holds_alternative<actuator_type::Motor>(a.actuator_type));
             EXPECT_FALSE(a.ctrlrange || a.forcerange);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        StageFolder folder;
        // An empty drive leaves out the schema list altogether, which is how the last case gets a
        // joint without any drive.
        const std::string api = *c.drive ? fmt::format("( prepend apiSchemas = [\"PhysicsDriveAPI:{}\"] )", c.instance) : "";
        auto world = folder.convert("#usda 1.0\n" + body("A") + fmt::format("def {} \"j\" {} {{\n rel physics:body1 = </A>\n{}\n{}\n}}\n",
                                                                          c.type, api, c.drive, c.limits));
        ASSERT_TRUE(world) << world.error();
        // Stops before the check indexes the list.
        ASSERT_EQ(world->actuators.size(), 1u);
        c.check(world->actuators[0]);
    }
}

TEST(BodyConversion, MassPropertiesAndGravityCompensation) {
    StageFolder folder;
    // Begins with a comma because body() pastes it behind the first schema.
    const char* mass = R"(, "PhysicsMassAPI", "PhysxRigidBodyAPI")";
    auto world = folder.convert("#usda 1.0\n" +
                                body("axes", mass, "float physics:mass = 2\nfloat3 physics:diagonalInertia = (1, 2, 3)\n"
                                                   "quatf physics:principalAxes = (0, 0, 0, 2)\n"
                                                   "bool physxRigidBody:disableGravity = true") +
                                body("bad", mass, "float physics:mass = -1\nfloat3 physics:diagonalInertia = (1, 0, 1)") +
                                body("bare"));
    ASSERT_TRUE(world) << world.error();
    const auto links = links_of(*world);
    const auto& axes = links.at("/axes")->inertial;
    EXPECT_EQ(axes.mass, 2.0f);
    // USD text writes w first, so (0, 0, 0, 2) is z = 2; scaled to unit length and stored with w
    // last it becomes (0, 0, 1, 0).
    EXPECT_EQ(axes.orientation, (kvr::Quat{{0, 0, 1, 0}}));
    // Disabling gravity on a body is expressed as full gravity compensation.
    EXPECT_EQ(links.at("/axes")->gravcomp, 1.0f);
    // A negative mass and an inertia with a zero component count as not authored, so the result
    // equals that of the body without mass properties. The valid entries 1 and 1 of that inertia
    // are not kept either.
    EXPECT_EQ(links.at("/bad")->inertial, kvr::physics::Inertia{});
    EXPECT_EQ(links.at("/bare")->inertial, kvr::physics::Inertia{});
    // Floating roots placed in byte order of their paths.
    std::vector<std::string> order;
    for (const auto& b : world->hierarchy.bodies) order.push_back(*b.link.name);
    EXPECT_EQ(order, (std::vector<std::string>{"/axes", "/bad", "/bare"}));
}

TEST(BodyConversion, SelfCollisionSwitchOnTheTopLinkOfItsArticulation) {
    StageFolder folder;
    // The switch is written with the opposite sense: enabledSelfCollisions = false in USD turns
    // into disable_self_collision = true.
    auto world = folder.convert("#usda 1.0\n" +
                                body("root", R"(, "PhysicsArticulationRootAPI", "PhysxArticulationAPI")",
                                     "bool physxArticulation:enabledSelfCollisions = false\n"
                                     "float physxArticulation:sleepThreshold = 0.1") +
                                body("child") + joint("PhysicsRevoluteJoint", "j", "/root", "/child"));
    ASSERT_TRUE(world) << world.error();
    const auto links = links_of(*world);
    EXPECT_TRUE(links.at("/root")->disable_self_collision);
    // The flag sits on the top link and is not copied down to the child.
    EXPECT_FALSE(links.at("/child")->disable_self_collision);
}

TEST(WorldAssembly, RootsInByteOrderAndKinematicBodiesFixed) {
    StageFolder folder;
    auto world = folder.convert("#usda 1.0\n" + body("a") + body("B", "", "bool physics:kinematicEnabled = true"));
    ASSERT_TRUE(world) << world.error();
    ASSERT_EQ(world->hierarchy.bodies.size(), 2u);
    // Byte order puts capitals before small letters, so B comes before a although it is written
    // second in the stage.
    EXPECT_EQ(world->hierarchy.bodies[0].link.name, "/B");
    // A kinematic body is not moved by forces, so it gets no floating base; a has no joint either
    // and does get one.
    EXPECT_FALSE(world->hierarchy.bodies[0].free);
    EXPECT_EQ(world->hierarchy.bodies[1].link.name, "/a");
    EXPECT_TRUE(world->hierarchy.bodies[1].free);
}

// Gravity and time step are checked together for every scene, along with the log. With Z up and no
// usable gravity the option stays unset, while X or Y up must write 9.81 along minus up. A
// magnitude of 0 is a usable value and gives a zero vector; a negative or infinite one is treated
// as not given.
TEST(WorldAssembly, SceneOptionsFromThePhysicsScene) {
    struct Case {
        const char* up_axis;
        const char* scene;
        // Empty when the converter is to leave gravity unset.
        std::optional<std::array<float, 3>> gravity;
        float timestep;
        // Holds a {} where the path of the stage file goes; null means that no warning may appear.
        const char* warning = nullptr;  // logged on the world's target
    };
    const Case cases[] = {
        {"Z", "float physics:gravityMagnitude = 9.81", std::array<float, 3>{0, 0, -9.81f}, 0.01f},
        {"Y", "float physics:gravityMagnitude = 9.81", std::array<float, 3>{0, -9.81f, 0}, 0.01f},
        {"Y", "float physics:gravityMagnitude = 9.81\nvector3f physics:gravityDirection = (0, 0, 0)",
         std::array<float, 3>{0, -9.81f, 0}, 0.01f},
        {"Z", "float physics:gravityMagnitude = 0", std::array<float, 3>{0, 0, 0}, 0.01f},
        {"Z", "float physics:gravityMagnitude = -1", std::nullopt, 0.01f},
        // No usable magnitude: 9.81 along the authored direction, not the system's default.
        {"Y", "vector3f physics:gravityDirection = (0, 0, -2)", std::array<float, 3>{0, 0, -9.81f}, 0.01f},
        // Neither magnitude nor direction, or the "earth gravity" magnitude: 9.81 along −up.
        {"Y", "", std::array<float, 3>{0, -9.81f, 0}, 0.01f},
        {"X", "", std::array<float, 3>{-9.81f, 0, 0}, 0.01f},
        {"Z", "", std::nullopt, 0.01f},
        {"Y", "float physics:gravityMagnitude = -inf", std::array<float, 3>{0, -9.81f, 0}, 0.01f},
        {"Y", nullptr, std::array<float, 3>{0, -9.81f, 0}, 0.01f},  // no physics scene
        {"Z", "float physxScene:timeStepsPerSecond = 240", std::nullopt, 1.0f / 240.0f},
        // A rate no time step comes from keeps the default, with a warning naming the attribute.
        {"Z", "float physxScene:timeStepsPerSecond = 0", std::nullopt, 0.01f,
         "ignoring USD time step rate 0 at {}#/scene.physxScene:timeStepsPerSecond; a rate must be positive and "
         "finite, so the time step stays 0.01"},
        {"Z", "float physxScene:timeStepsPerSecond = -60", std::nullopt, 0.01f,
         "ignoring USD time step rate -60 at {}#/scene.physxScene:timeStepsPerSecond; a rate must be positive and "
         "finite, so the time step stays 0.01"},
    };
    velor_log_test::LogCapture log{std::string(kWorldLogTarget), velor_log::Level::Warn};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene ? c.scene : "no physics scene");
        // The capture lives across the cases, so messages of the previous one are dropped first.
        log.clear();
        StageFolder folder;
        // A null scene writes no prim at all, while an empty string writes a scene without
        // attributes. The two are separate cases.
        const std::string scene =
            c.scene ? fmt::format("def PhysicsScene \"scene\" ( prepend apiSchemas = [\"PhysxSceneAPI\"] ) {{ {} }}\n", c.scene)
                    : std::string();
        auto world = folder.convert(fmt::format("#usda 1.0\n( upAxis = \"{}\" )\n{}", c.up_axis, scene));
        ASSERT_TRUE(world) << world.error();
        // An authored direction counts by its direction alone: (0, 0, -2) gives -9.81 along Z, not
        // twice that. A zero direction falls back to minus up.
        EXPECT_EQ(world->simulate_option.gravity, c.gravity);
        EXPECT_FLOAT_EQ(world->simulate_option.timestep, c.timestep);
        if (!log.active()) continue;  // logging is owned by the host
        // The pattern is chosen at run time, so fmt needs runtime() to accept it in place of a
        // checked literal.
        const std::vector<std::string> expected =
            c.warning ? std::vector<std::string>{fmt::format(fmt::runtime(c.warning), world->source_path.value_or(""))}
                      : std::vector<std::string>{};
        // Comparing whole lists also fails a case that warns when its rate is usable.
        EXPECT_EQ(log.messages(), expected);
    }
}

TEST(GeometryConversion, PrimitiveSizesFromTheirWorldScale) {
    StageFolder folder;
    auto world = folder.convert("#usda 1.0\n" + body("B", "", R"(
        def Cube "unit" { }
        def Cube "stretched" { float3 xformOp:scale = (1, 2, 3) uniform token[] xformOpOrder = ["xformOp:scale"] }
        def Sphere "ball" { double radius = 1 float3 xformOp:scale = (1, 2, 3) uniform token[] xformOpOrder = ["xformOp:scale"] }
        def Capsule "pill" { double radius = 0.5 double height = 1 uniform token axis = "X"
            float3 xformOp:scale = (2, 1, 3) uniform token[] xformOpOrder = ["xformOp:scale"] }
        def Plane "floor" { double width = 4 double length = 6 }
        def Cube "flat" { float3 xformOp:scale = (1, 0, 1) uniform token[] xformOpOrder = ["xformOp:scale"] }
    )") + "def Sphere \"loose\" { double3 xformOp:translate = (1, 2, 3) uniform token[] xformOpOrder = [\"xformOp:translate\"] }\n");
    ASSERT_TRUE(world) << world.error();
    std::map<std::string, const kvr::multibody::geom::Geometry*> geoms;
    for (const auto& g : links_of(*world).at("/B")->geoms) geoms[*g.name] = &g;
    // Six primitives are written under the body; the names that remain serve as keys below.
    EXPECT_EQ(geoms.size(), 5u);  // the zero-scaled cube is skipped
    // Sizes are half extents, and a USD cube has edge length 2 unless told otherwise, so the plain
    // cube gives 1.
    EXPECT_EQ(geoms.at("/B/unit")->size, (std::array<float, 3>{1, 1, 1}));
    // Without the collision schema both masks are 0, so the cube is there to be seen and not to
    // collide.
    EXPECT_EQ(geoms.at("/B/unit")->collision_mask, (kvr::multibody::geom::CollisionMask{0, 0}));
    EXPECT_EQ(geoms.at("/B/unit")->physics_material.density, 1000.0f);  // the body lacks mass properties
    // The half extents of 1 times the scale (1, 2, 3).
    EXPECT_EQ(geoms.at("/B/stretched")->size, (std::array<float, 3>{1, 2, 3}));
    // A sphere cannot take three different scales; for (1, 2, 3) the expected radius agrees with
    // their mean, 2.
    EXPECT_EQ(geoms.at("/B/ball")->size[0], 2.0f);
    // Both values are 1 for different reasons: the half height 0.5 × 2 along the capsule's X axis,
    // and the radius 0.5 × 2, where the second 2 agrees with the mean of the cross scales 1 and 3.
    // The third entry is unused by a capsule and stays 0.
    EXPECT_EQ(geoms.at("/B/pill")->size, (std::array<float, 3>{1, 1, 0}));
    const float h = std::sqrt(0.5f);
    const auto& q = geoms.at("/B/pill")->orientation;
    // The stored capsule lies along its local Z axis, so an X capsule needs a quarter turn about
    // Y, which takes Z to X: y = w = √½.
    EXPECT_NEAR(q.y, h, 1e-6f);
    EXPECT_NEAR(q.w, h, 1e-6f);
    // Half of the width 4 and half of the length 6.
    EXPECT_EQ(geoms.at("/B/floor")->size, (std::array<float, 3>{2, 3, 0}));
    // A primitive outside any rigid body belongs to the world itself, with its world position.
    ASSERT_EQ(world->hierarchy.geoms.size(), 1u);
    EXPECT_EQ(world->hierarchy.geoms[0].position, (kvr::Vec3{{1, 2, 3}}));
    // It has no body to give mass to, so its density is 0 rather than 1000.
    EXPECT_EQ(world->hierarchy.geoms[0].physics_material.density, 0.0f);
}

TEST(GeometryConversion, PhysicsMaterialsOfBoundColliders) {
    StageFolder folder;
    // The first cube binds its material for physics alone and the other two bind theirs for all
    // purposes, so both kinds of binding are covered.
    auto world = folder.convert("#usda 1.0\n" R"(
def Material "Grip" ( prepend apiSchemas = ["PhysicsMaterialAPI"] ) { float physics:staticFriction = 0.8 float physics:dynamicFriction = 0.5 }
def Material "Bouncy" ( prepend apiSchemas = ["PhysicsMaterialAPI", "PhysxMaterialAPI"] ) {
    float physics:restitution = 0.3 float physxMaterial:compliantContactStiffness = 0 }
def Material "Soft" ( prepend apiSchemas = ["PhysicsMaterialAPI", "PhysxMaterialAPI"] ) {
    float physxMaterial:compliantContactStiffness = 1000 float physxMaterial:compliantContactDamping = 5 }
def Cube "grip" ( prepend apiSchemas = ["PhysicsCollisionAPI"] ) { rel material:binding:physics = </Grip> }
def Cube "bouncy" ( prepend apiSchemas = ["PhysicsCollisionAPI"] ) { rel material:binding = </Bouncy> }
def Cube "soft" ( prepend apiSchemas = ["PhysicsCollisionAPI"] ) { rel material:binding = </Soft> }
)");
    ASSERT_TRUE(world) << world.error();
    namespace fm = kvr::force::constraint_force_model;
    std::map<std::string, const kvr::multibody::geom::Geometry*> geoms;
    for (const auto& g : world->hierarchy.geoms) geoms[*g.name] = &g;
    const auto& grip = geoms.at("/grip")->physics_material;
    // The sliding entry takes the static friction 0.8 and not the dynamic 0.5.
    EXPECT_FLOAT_EQ(grip.friction[0], 0.8f);
    // The other two entries scale with the first: 0.8 × 0.005 = 0.004 and 0.8 × 0.0001 = 0.00008.
    EXPECT_FLOAT_EQ(grip.friction[1], 0.004f);
    EXPECT_FLOAT_EQ(grip.friction[2], 0.00008f);
    // The collision schema opens every mask bit, in contrast to the bare cubes of the test above.
    EXPECT_EQ(geoms.at("/grip")->collision_mask.collide_with, 0xffffffffu);
    // A contact stiffness of 0 means no spring, so the contact stays hard and keeps the
    // restitution 0.3.
    EXPECT_EQ(std::get<fm::Hard>(geoms.at("/bouncy")->physics_material.contact_model), (fm::Hard{0.3f, 0.0f}));
    // A positive stiffness selects the spring model, with the authored damping beside it.
    EXPECT_EQ(std::get<fm::ForceSpring>(geoms.at("/soft")->physics_material.contact_model).value,
              (kvr::force::StiffnessDamping{1000, 5}));
}

TEST(BodyConversion, UnusableWorldTransformsEndTheConversion) {
    StageFolder folder;
    // USD matrices act on row vectors: the translation is in the last row and the last column must
    // read 0, 0, 0, 1. The 2 in the corner breaks that.
    EXPECT_EQ(folder.error_of("#usda 1.0\n" + body("B", "", "matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 1, 0, 0), "
                                                           "(0, 0, 1, 0), (0, 0, 0, 2))\n"
                                                           "uniform token[] xformOpOrder = [\"xformOp:transform\"]")),
              "failed to read world transform for /B: cannot read non-affine USD transform");
    // The same matrix with a proper corner, but a NaN in the translation row: it is refused as
    // non-finite rather than as non-affine.
    EXPECT_EQ(folder.error_of("#usda 1.0\n" + body("B", "", "matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 1, 0, 0), "
                                                           "(0, 0, 1, 0), (nan, 0, 0, 1))\n"
                                                           "uniform token[] xformOpOrder = [\"xformOp:transform\"]")),
              "failed to read world transform for /B: cannot read non-finite USD transform");
    // 1e300 is a finite double, so the stage accepts it; it exceeds the float range of about
    // 3.4e38 and is caught after the cast in TransformCache::world_transform.
    EXPECT_EQ(folder.error_of("#usda 1.0\n" + body("B", "", "double3 xformOp:translate = (1e300, 0, 0)\n"
                                                           "uniform token[] xformOpOrder = [\"xformOp:translate\"]")),
              "non-finite USD transform after scalar conversion for /B");
    // An attribute with time samples alone has no value to convert at rest, so the conversion ends
    // instead of picking a sample.
    EXPECT_EQ(folder.error_of("#usda 1.0\n" + body("B", "", "float xformOp:rotateX.timeSamples = { 0: 10 }\n"
                                                           "uniform token[] xformOpOrder = [\"xformOp:rotateX\"]")),
              "time-sampled xformOp `xformOp:rotateX` on `/B` has no default value; time-sampled transforms are "
              "unsupported");
}

TEST(GeometryConversion, AZeroScaledGeometryIsSkippedWithOneDiagnostic) {
    StageFolder folder;
    // The scale (1, 0, 1) gives determinant 0, for which geometry_transform returns an empty
    // optional instead of an error. The cube has no body, so the path without a frame to divide by
    // is the one taken.
    const auto path = folder.write("stage.usda", "#usda 1.0\ndef Cube \"flat\" { float3 xformOp:scale = (1, 0, 1) "
                                                 "uniform token[] xformOpOrder = [\"xformOp:scale\"] }\n");
    diagnostic::ConverterDiagnostics diagnostics;
    auto world = convert_keeping(path, diagnostics);
    ASSERT_TRUE(world) << world.error().message;
    EXPECT_TRUE(world->hierarchy.geoms.empty());
    // The whole map is compared: one feature, counted once, and nothing else reported.
    EXPECT_EQ(diagnostics.feature_counts(), (std::map<std::string, std::size_t>{{"singular geometry transform", 1}}));
}

}  // namespace
}  // namespace usd2kvr
