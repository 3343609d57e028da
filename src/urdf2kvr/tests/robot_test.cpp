/*
 * Checks what a URDF string becomes as a scene: its tree of bodies and links, joints, geometries,
 * materials, default motors, errors and warnings. The tests pass only the inside of a <robot>
 * element to a small chain of helpers: load adds the wrapper and parses from memory, loaded
 * expects success and returns the world, and failure expects an error and returns its text.
 * Nothing is read from disk, so package URIs find no manifest. The warning test also captures the
 * log, because a load that succeeds reports unsupported joint parts only there.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/log_capture.hpp"
#include "urdf2kvr/load.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;

// The source path is nullopt, so there is no folder from which to look for package manifests. The
// span only views text, which lives until the call has returned.
urdf2kvr::LoadResult<kvr::World> load(const std::string& body) {
    const std::string text = "<robot name='r'>" + body + "</robot>";
    return urdf2kvr::load_urdf(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), std::nullopt,
                               common_compiler::MemoryLoader{});
}

// Records a failure and carries on with an empty World, since gtest's ASSERT macros cannot be used
// in a function that returns a value. Check the number of bodies before indexing into the result.
kvr::World loaded(const std::string& body) {
    auto world = load(body);
    EXPECT_TRUE(world.has_value()) << (world ? "" : common_compiler::error::display(world.error()));
    return world ? std::move(*world) : kvr::World{};
}

// Returns an empty string if the load succeeds, so the caller's comparison with its message fails
// too.
std::string failure(const std::string& body) {
    auto world = load(body);
    EXPECT_FALSE(world.has_value()) << body;
    return world ? "" : common_compiler::error::display(world.error());
}

// The two visuals have materials with empty names, one with a colour and one without, to exercise
// generated names. The two collisions use the same mesh at different scales.
constexpr const char* kArm =
    "<link name='base'/><link name='l1'><inertial><mass value='2'/>"
    "<inertia ixx='1' iyy='2' izz='3' ixy='0' ixz='0' iyz='0'/></inertial>"
    "<visual><geometry><box size='1 2 3'/></geometry><material name=''><color rgba='1 0 0 1'/></material></visual>"
    "<visual><geometry><sphere radius='0.5'/></geometry><material name=''/></visual>"
    "<collision><geometry><mesh filename='package://arm/meshes/l1.stl' scale='2 2 2'/></geometry></collision>"
    "<collision><geometry><mesh filename='package://arm/meshes/l1.stl'/></geometry></collision></link>"
    "<joint name='j1' type='revolute'><parent link='base'/><child link='l1'/><origin xyz='0 0 1' rpy='0 0 1.5707963'/>"
    "<axis xyz='0 1 0'/><limit lower='-1' upper='1' effort='10' velocity='0'/></joint>";

TEST(Robot, OneLinkIsOneFreeBody) {
    const kvr::World world = loaded("<link name='a'/>");
    EXPECT_EQ(world.name, "r");
    ASSERT_EQ(world.hierarchy.bodies.size(), 1u);
    // A root link that is not called world is not attached to anything, so its body may move
    // freely.
    EXPECT_TRUE(world.hierarchy.bodies[0].free.has_value());
    EXPECT_EQ(world.hierarchy.bodies[0].link.name, "a");
}

TEST(Robot, ArmLinksJointsGeometriesAndMotor) {
    const kvr::World world = loaded(kArm);
    ASSERT_EQ(world.hierarchy.bodies.size(), 1u);
    const auto& base = world.hierarchy.bodies[0].link;
    ASSERT_EQ(base.children.size(), 1u);
    const auto& l1 = base.children[0];
    EXPECT_FLOAT_EQ(l1.local_translation[2], 1.0f);
    // A yaw of a quarter turn has the quaternion z component sin(pi/4), about 0.7071.
    EXPECT_NEAR(l1.local_rotation.z, 0.70710678f, 1e-6f);
    ASSERT_EQ(l1.joints.size(), 1u);
    const auto& j1 = l1.joints[0];
    EXPECT_EQ(j1.pos_limit, (kvr::physics::Range{-1.0f, 1.0f}));
    // The single effort value 10 becomes a symmetric range from -10 to 10.
    EXPECT_EQ(j1.actuator_force_limit, (kvr::physics::Range{-10.0f, 10.0f}));
    ASSERT_EQ(world.actuators.size(), 1u);
    // The URDF has no transmission, so the joint gets a default motor named after it.
    EXPECT_EQ(world.actuators[0].name, "j1_motor");
    EXPECT_EQ(world.actuators[0].target, (kvr::actuator::ActuatorTarget{kvr::actuator::actuator_target::Joint{"j1"}}));

    // Collisions first, then visuals with their generated materials.
    ASSERT_EQ(l1.geoms.size(), 4u);
    // The uses differ in scale, so scale is not part of what identifies a mesh asset.
    EXPECT_EQ(world.assets.meshes.size(), 1u);  // one asset for two uses
    EXPECT_EQ(l1.geoms[0].mesh, "package://arm/meshes/l1.stl");
    // Box sizes are stored as half extents: 1 2 3 becomes 0.5 1 1.5.
    EXPECT_EQ(l1.geoms[2].size, (std::array<float, 3>{0.5f, 1.0f, 1.5f}));
    // An unnamed material is named after its link with a running number. The second visual gets
    // its own number although it states no colour.
    EXPECT_EQ(l1.geoms[2].visual.material, "l1_material_0");
    EXPECT_EQ(l1.geoms[3].visual.material, "l1_material_1");
    EXPECT_EQ(world.assets.materials.at("l1_material_0").color.rgba, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(l1.geoms[2].collision_mask.collide_group, 0u);
    ASSERT_TRUE(l1.inertial.diag_inertia.has_value());
    EXPECT_FLOAT_EQ(*l1.inertial.mass, 2.0f);
    // Without a package.xml the unknown package keeps its path.
    const auto& source = std::get<kvr::mesh::mesh_source::Path>(world.assets.meshes.begin()->second.source);
    EXPECT_EQ(source.path, "arm/meshes/l1.stl");
}

TEST(Robot, WorldLinkFixesTheTreeAndOtherRootsFloat) {
    const kvr::World world = loaded(
        "<link name='world'/><link name='a'/><link name='b'/>"
        "<joint name='fix' type='fixed'><parent link='world'/><child link='a'/></joint>");
    ASSERT_EQ(world.hierarchy.bodies.size(), 2u);
    // The body's top link is world itself, with a as its child, so the fixed joint hangs a in a
    // tree that does not float. b has no parent joint and starts a second, free body.
    EXPECT_FALSE(world.hierarchy.bodies[0].free.has_value());
    EXPECT_EQ(world.hierarchy.bodies[0].link.children[0].name, "a");
    EXPECT_TRUE(world.hierarchy.bodies[1].free.has_value());
}

TEST(Robot, Failures) {
    struct Case {
        std::string body;
        const char* message;
    };
    // In the first case each link is the other's child, so no link is left to be the root. In the
    // second, 1.0000001 reads as the next float above 1, which shows that the colour bound is
    // exact and has no tolerance.
    const std::vector<Case> cases{
        {"<link name='a'/><link name='b'/>"
         "<joint name='x' type='fixed'><parent link='a'/><child link='b'/></joint>"
         "<joint name='y' type='fixed'><parent link='b'/><child link='a'/></joint>",
         "Base link not found"},
        {"<link name='a'><visual><geometry><sphere radius='1'/></geometry>"
         "<material name='m'><color rgba='1.0000001 0 0 1'/></material></visual></link>",
         "Color must be in the range 0.0..=1.0:[1.0000001, 0.0, 0.0, 1.0]"},
        {"<link name='a'/><link name='b'/><link name='c'/>"
         "<joint name='x' type='fixed'><parent link='a'/><child link='c'/></joint>"
         "<joint name='y' type='fixed'><parent link='b'/><child link='c'/></joint>",
         "c has multiple parent joint"},
        // A subtree hanging from a missing link would silently vanish.
        {"<link name='a'/><link name='b'/>"
         "<joint name='x' type='fixed'><parent link='ghost'/><child link='b'/></joint>",
         "joint `x` names parent link `ghost`, which is not a link of the robot"},
        {"<link name='world'/><link name='world'/>", "Multiple world links found"},
        {"<link name='a'/><link name='b'/><joint name='x' type='revolute'><parent link='a'/><child link='b'/>"
         "<limit lower='1' upper='-1' effort='1'/></joint>",
         "Range lower bound must be less than or equal to upper bound"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.body), c.message) << c.body;

    // The byte 0xff cannot occur in UTF-8. A source path is given here, unlike in load, because
    // the message names it.
    const std::string bytes = "<robot>\xff</robot>";
    auto invalid = urdf2kvr::load_urdf(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                       std::filesystem::path("r.urdf"), common_compiler::MemoryLoader{});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(common_compiler::error::display(invalid.error()),
              "Failed to parse URDF `r.urdf`: URDF buffer is not valid UTF-8");
}

// A hand's visuals may all be called "visual": each later one gets the first
// free "{name}_{n}", the first keeps its name.
TEST(Robot, RepeatedGeometryNamesBecomeDistinct) {
    // Names must be distinct across the whole robot, not just within a link. visual_1 is taken by
    // the authored collision, so palm's second visual moves on to visual_2 and finger's to
    // visual_3.
    const kvr::World world = loaded(
        "<link name='palm'><visual name='visual'><geometry><box size='1 1 1'/></geometry></visual>"
        "<visual name='visual'><geometry><sphere radius='1'/></geometry></visual>"
        "<collision name='visual_1'><geometry><sphere radius='1'/></geometry></collision></link>"
        "<link name='finger'><visual name='visual'><geometry><sphere radius='1'/></geometry></visual>"
        "<visual><geometry><sphere radius='1'/></geometry></visual></link>"
        "<joint name='j' type='revolute'><parent link='palm'/><child link='finger'/></joint>");
    const auto& palm = world.hierarchy.bodies[0].link;
    ASSERT_EQ(palm.geoms.size(), 3u);
    // Collisions come before visuals in geoms, although this one is written last.
    EXPECT_EQ(palm.geoms[0].name, "visual_1");  // the collision, authored so
    EXPECT_EQ(palm.geoms[1].name, "visual");
    EXPECT_EQ(palm.geoms[2].name, "visual_2");
    const auto& finger = palm.children.at(0);
    EXPECT_EQ(finger.geoms[0].name, "visual_3");
    // A geometry without a name stays unnamed and takes no number.
    EXPECT_FALSE(finger.geoms[1].name.has_value());
}

// The joints form one chain from a to e, so each step down the tree below reaches the link of the
// next joint kind.
TEST(Robot, JointKinds) {
    const kvr::World world = loaded(
        "<link name='a'/><link name='b'/><link name='c'/><link name='d'/><link name='e'/>"
        "<joint name='cont' type='continuous'><parent link='a'/><child link='b'/>"
        "<limit lower='-1' upper='1' effort='0'/><dynamics damping='0.5' friction='0.1'/></joint>"
        "<joint name='zero' type='revolute'><parent link='b'/><child link='c'/><limit lower='0' upper='0'/></joint>"
        "<joint name='float' type='floating'><parent link='c'/><child link='d'/><origin xyz='1 0 0'/></joint>"
        "<joint name='ball' type='spherical'><parent link='d'/><child link='e'/></joint>");
    const float inf = std::numeric_limits<float>::infinity();
    const auto& b = world.hierarchy.bodies[0].link.children[0];
    // A continuous joint turns without end, so the bounds -1 and 1 in its limit element are
    // ignored.
    EXPECT_EQ(b.joints[0].pos_limit, (kvr::physics::Range{-inf, inf}));
    // An effort of 0 is read as no limit. Taken literally it would leave a joint that no motor can
    // move.
    EXPECT_EQ(b.joints[0].actuator_force_limit, (kvr::physics::Range{-inf, inf}));
    EXPECT_FLOAT_EQ(b.joints[0].friction_loss, 0.1f);
    const auto& c = b.children[0];
    // Bounds of 0 and 0 also mean no limit, not a joint locked in place.
    EXPECT_EQ(c.joints[0].pos_limit, (kvr::physics::Range{-inf, inf}));
    const auto& d = c.children[0];
    // The floating joint is dropped but its link stays in the tree, so the ball joint below it is
    // still reached.
    EXPECT_TRUE(d.joints.empty());  // welded at its origin
    EXPECT_FLOAT_EQ(d.local_translation[0], 1.0f);
    EXPECT_EQ(d.children[0].joints[0].type_, kvr::multibody::joint::JointType::Ball);
    // Motors for the two one-degree joints only.
    ASSERT_EQ(world.actuators.size(), 2u);
    // Motors follow the order of the joints in the URDF. The ball joint is kept but gets none.
    EXPECT_EQ(world.actuators[0].name, "cont_motor");
    EXPECT_EQ(world.actuators[1].name, "zero_motor");
}

// Joint parts the importer cannot model are said once each; a planar or
// floating joint also welds its child (a silently lost degree of freedom
// would look like a bug in the robot).
TEST(Robot, JointWarnings) {
    // Captures only warnings logged under the joint converter's own target, so messages from other
    // parts of the load do not disturb the exact comparison below.
    velor_log_test::LogCapture log{std::string("urdf2kvr::convert::joint"), velor_log::Level::Warn};
    ASSERT_TRUE(log.initialized());
    // If the host owns logging, the capture receives nothing and the comparison would fail for no
    // fault of the importer.
    if (!log.active()) GTEST_SKIP() << "logging is owned by the host";
    // The last field is the number of joints left on link b: 0 when it is welded, 1 when the joint
    // survives with some of its parts dropped.
    const struct {
        const char* joint;
        std::vector<std::string> warnings;
        std::size_t joints;
    } cases[] = {
        {"<joint name='j' type='planar'><parent link='a'/><child link='b'/></joint>",
         {"Planar, joint is not supported yet, will be ignored"},
         0},
        {"<joint name='j' type='floating'><parent link='a'/><child link='b'/></joint>",
         {"Floating, joint is not supported yet, will be ignored"},
         0},
        {"<joint name='j' type='fixed'><parent link='a'/><child link='b'/></joint>", {}, 0},
        {"<joint name='j' type='revolute'><parent link='a'/><child link='b'/>"
         "<limit lower='-1' upper='1' effort='1' velocity='2'/><calibration rising='0'/>"
         "<mimic joint='k'/><safety_controller k_velocity='1'/></joint>",
         {"joint velocity limit is not supported yet", "joint calibration is not supported yet",
          "joint mimic is not supported yet", "joint safety controller is not supported yet"},
         1},
    };
    // The mimic in the last case names a joint k that does not exist. The load still succeeds,
    // with a warning only.
    for (const auto& c : cases) {
        // One capture serves the whole loop, so messages of the previous case must be dropped
        // before each load.
        log.clear();
        const kvr::World world = loaded(std::string("<link name='a'/><link name='b'/>") + c.joint);
        // Comparing the whole lists checks that each warning comes once and in this order, and
        // that a plain fixed joint gives none.
        EXPECT_EQ(log.messages(), c.warnings) << c.joint;
        ASSERT_EQ(world.hierarchy.bodies.size(), 1u) << c.joint;
        // Link b must still be a child of a when its joint was ignored; at() throws if the link
        // was lost.
        EXPECT_EQ(world.hierarchy.bodies[0].link.children.at(0).joints.size(), c.joints) << c.joint;
    }
}

}  // namespace
