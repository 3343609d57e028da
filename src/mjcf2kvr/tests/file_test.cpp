// MJCF files through a byte source: includes, asset model files and <attach>.

#include <gtest/gtest.h>

#include "mjcf2kvr/compile.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using common_compiler::MemoryLoader;

// An arm model in a folder of its own, with a mesh beside it.
MemoryLoader arm_files() {
    // The joints in order are shoulder, then wrist, which gives the key two qpos and two qvel
    // values, and one ctrl for the motor. Since hand is a child of upper, attaching hand alone
    // leaves the shoulder behind. No geom uses the mesh; it serves the path check.
    MemoryLoader files;
    files.insert("/m/parts/arm.obj", "v 0 0 0\n");
    files.insert("/m/parts/arm.xml",
                 "<mujoco model='arm'><asset><mesh name='arm' file='arm.obj'/></asset><worldbody>"
                 "<body name='upper'><joint name='shoulder'/><geom size='0.1'/>"
                 "<body name='hand' pos='0 0 1'><joint name='wrist'/><geom size='0.05'/></body></body>"
                 "</worldbody><actuator><motor name='m' joint='shoulder'/></actuator>"
                 "<keyframe><key name='k' qpos='0.5 0.7' qvel='1 2' ctrl='3'/></keyframe></mujoco>");
    return files;
}

// A fatal ASSERT can't be used in a function that returns a value, so a failed load is recorded
// and an empty World is returned. The caller then continues, and must check sizes before indexing.
kvr::World load(const MemoryLoader& files, const char* path) {
    auto world = mjcf2kvr::compile_from_file(path, files);
    EXPECT_TRUE(world.has_value()) << (world ? "" : common_compiler::error::display(world.error()));
    return world ? std::move(*world) : kvr::World{};
}

std::vector<std::string> link_names(const kvr::World& world) {
    std::vector<std::string> names;
    for (const auto& body : world.hierarchy.bodies) {
        // Parents come before their children, and returning true keeps the walk going. An unnamed
        // link adds an empty string, so the list still has an entry for it.
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            names.push_back(link.name.value_or(""));
            return true;
        });
    }
    return names;
}

TEST(MjcfFile, IncludedBodiesAndTheSourcePath) {
    MemoryLoader files;
    // Include paths are resolved from the including file's folder: parts/b.xml is found at
    // /m/parts/b.xml. The bodies of both files end up in one world in include order, and the
    // source path stays that of the root file.
    files.insert("/m/a.xml", "<mujoco>\n<include file='parts/b.xml'/>\n<include file='parts/b2.xml'/></mujoco>");
    files.insert("/m/parts/b.xml", "<mujoco><worldbody><body name='b'><geom size='1'/></body></worldbody></mujoco>");
    files.insert("/m/parts/b2.xml", "<mujoco><worldbody><body name='c'><geom size='1'/></body></worldbody></mujoco>");
    const kvr::World world = load(files, "/m/a.xml");
    EXPECT_EQ(link_names(world), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(world.source_path, "/m/a.xml");
}

TEST(MjcfFile, AttachingOneModelTwiceGivesTwoPrefixedCopies) {
    MemoryLoader files = arm_files();
    // The model asset has no name of its own, yet attach finds it as arm, which is both the file's
    // stem and its model attribute.
    files.insert("/m/scene.xml",
                 "<mujoco><asset><model file='parts/arm.xml'/></asset><worldbody><body name='base'>"
                 "<attach model='arm' prefix='left_'/><attach model='arm' prefix='right_'/>"
                 "</body></worldbody></mujoco>");
    const kvr::World world = load(files, "/m/scene.xml");
    EXPECT_EQ(link_names(world),
              (std::vector<std::string>{"base", "left_upper", "left_hand", "right_upper", "right_hand"}));
    ASSERT_EQ(world.actuators.size(), 2u);
    // The motor's name and the joint it drives must take the same prefix. If the target stayed
    // shoulder, it would match no joint, as the scene holds only left_shoulder and right_shoulder.
    for (const auto& [actuator, prefix] : {std::pair{world.actuators[0], "left_"}, {world.actuators[1], "right_"}}) {
        EXPECT_EQ(actuator.name, std::string(prefix) + "m");
        const auto* joint = std::get_if<kvr::actuator::actuator_target::Joint>(&actuator.target);
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->value, std::string(prefix) + "shoulder");
    }
    // The model's mesh path is re-rooted at the including file's folder.
    ASSERT_EQ(world.assets.meshes.count("left_arm"), 1u);
    // The model says arm.obj, relative to /m/parts; seen from /m/scene.xml that is parts/arm.obj.
    const auto& source = std::get<kvr::mesh::mesh_source::Path>(world.assets.meshes.at("left_arm").source);
    EXPECT_EQ(source.path, "parts/arm.obj");
}

// The attached model's references to its world body stay on the world, the
// frame and subtree sensors' as the others'.
TEST(MjcfFile, AttachedReferencesToTheWorldBodyKeepItsName) {
    MemoryLoader files;
    // The name world has two meanings in this model: the world body, and a geom that happens to be
    // called world. Each reference has to be renamed by the kind of element it points at, not by
    // its text alone.
    files.insert("/m/pad.xml",
                 "<mujoco><worldbody><geom name='world' size='1'/><body name='base'><freejoint/><geom size='0.1'/>"
                 "</body></worldbody><contact><exclude body1='world' body2='base'/></contact><equality>"
                 "<connect body1='base' body2='world' anchor='0 0 0'/><weld body1='world' body2='base'/></equality>"
                 "<sensor><contact body1='base' body2='world'/><contact subtree1='world' subtree2='base'/>"
                 "<contact geom1='world' geom2='world'/><framepos objtype='geom' objname='world' reftype='body' "
                 "refname='world'/><subtreecom body='world'/></sensor></mujoco>");
    files.insert("/m/scene.xml",
                 "<mujoco><asset><model name='pad' file='pad.xml'/></asset><worldbody><attach model='pad' prefix='p_'/>"
                 "</worldbody></mujoco>");
    const kvr::World world = load(files, "/m/scene.xml");
    using Pair = std::array<std::string, 2>;
    EXPECT_EQ(world.collision_ignores.link_pairs, (std::vector<Pair>{{"world", "p_base"}}));
    namespace c = kvr::constraint;
    ASSERT_EQ(world.equality_constraint_set.connects.size(), 1u);
    // body1 maps to link_a and body2 to link_b. The connect has the world second and the weld has
    // it first, so both positions are covered.
    const auto& connect = std::get<c::ConnectLinkAnchor>(world.equality_constraint_set.connects[0].connect_type);
    EXPECT_EQ(connect.link_a, "p_base");
    EXPECT_EQ(connect.link_b, std::optional<std::string>("world"));
    ASSERT_EQ(world.equality_constraint_set.welds.size(), 1u);
    EXPECT_EQ(std::get<c::WeldLinkAnchor>(world.equality_constraint_set.welds[0].weld_type).link_a, "world");
    std::vector<Pair> sensed;
    // match_names reduces a body, subtree or geom match to its pair of names, which lets the three
    // sensors be compared in document order.
    for (const auto& sensor : world.sensors.contact) sensed.push_back(kvr::sensor::match_names(sensor.match_));
    // A geometry named world is an item of the copy.
    EXPECT_EQ(sensed, (std::vector<Pair>{{"p_base", "world"}, {"world", "p_base"}, {"p_world", "p_world"}}));
    ASSERT_EQ(world.sensors.frame.size(), 1u);
    // One sensor holds both meanings: its geom object becomes p_world, while its body reference
    // remains world.
    const auto& frame = world.sensors.frame[0];
    EXPECT_EQ(kvr::sensor::object_name(frame.object_type), "p_world");
    const auto* reference = std::get_if<kvr::sensor::frame_sensor_ref::Object>(&frame.ref_frame);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(kvr::sensor::object_name(reference->value), "world");
    ASSERT_EQ(world.sensors.subtree.size(), 1u);
    EXPECT_EQ(world.sensors.subtree[0].link, "world");
}

TEST(MjcfFile, AttachingOneBodySubtree) {
    MemoryLoader files = arm_files();
    // The asset's name attribute, a, is what attach refers to here. With body='hand' the copy
    // starts at that body, so upper does not appear in the result.
    files.insert("/m/scene.xml",
                 "<mujoco><asset><model name='a' file='parts/arm.xml'/></asset><worldbody><body name='base'>"
                 "<attach model='a' body='hand' prefix='h_'/></body></worldbody></mujoco>");
    EXPECT_EQ(link_names(load(files, "/m/scene.xml")), (std::vector<std::string>{"base", "h_hand"}));
}

// An attached model's keyframes join the model over all of its joints: the
// attached joints (of the subtree, when one is attached) take the key's values,
// a free body stands where it is placed, other joints at their reference.
TEST(MjcfFile, AttachedKeyframesCoverTheWholeModel) {
    MemoryLoader files = arm_files();
    // The joints in order are the ball's free joint, turn, w_shoulder, w_wrist and h_wrist; the
    // keyframe vectors below follow this order.
    files.insert("/m/scene.xml",
                 "<mujoco><asset><model name='a' file='parts/arm.xml'/></asset><worldbody>"
                 "<body name='ball' pos='1 2 3'><freejoint/><geom size='0.1'/></body>"
                 "<body name='base'><joint name='turn' type='slide' ref='0.25'/><geom size='0.1'/>"
                 "<attach model='a' prefix='w_'/><attach model='a' body='hand' prefix='h_'/></body>"
                 "</worldbody><actuator><motor name='own' joint='turn'/></actuator>"
                 "<keyframe><key name='own' ctrl='9'/></keyframe></mujoco>");
    const kvr::World world = load(files, "/m/scene.xml");
    // The scene's own key comes first, followed by one key for each attach, in attach order.
    ASSERT_EQ(world.keyframes.size(), 3u);
    EXPECT_EQ(world.keyframes[0].name, "own");
    const kvr::keyframe::Keyframe& whole = world.keyframes[1];
    EXPECT_EQ(whole.name, "w_k");
    // Eleven positions: seven for the ball (1, 2, 3, then the identity rotation with w last), 0.25
    // for turn, 0.5 and 0.7 for the w_ copy, and 0 for h_wrist, which this key does not set.
    EXPECT_EQ(whole.dof_pos, (std::vector<float>{1, 2, 3, 0, 0, 0, 1, 0.25f, 0.5f, 0.7f, 0}));
    // One entry shorter than the positions, because a free joint has seven position values but six
    // velocities: 6 + 1 + 2 + 1 = 10.
    EXPECT_EQ(whole.dof_vel, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1, 2, 0}));
    // One value per actuator: 0 for the scene's own motor, whose 9 belongs to another key, and 3
    // for w_m. The hand copy brings no motor, since the motor's joint is outside that subtree.
    EXPECT_EQ(whole.ctrl, (std::vector<float>{0, 3}));
    const kvr::keyframe::Keyframe& hand = world.keyframes[2];
    EXPECT_EQ(hand.name, "h_k");
    // The wrist's 0.7 is picked from the second place of the model's qpos and lands in the last
    // slot. The shoulder's 0.5 has no joint in this copy and is dropped, and the w_ joints stay at
    // 0.
    EXPECT_EQ(hand.dof_pos, (std::vector<float>{1, 2, 3, 0, 0, 0, 1, 0.25f, 0, 0, 0.7f}));
    EXPECT_EQ(hand.dof_vel, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
}

TEST(MjcfFile, GaussianCloudsAndTheirSplats) {
    MemoryLoader files;
    files.insert("/m/clouds/c.ply", "ply\n");
    // The same tag has two roles: under asset it declares a cloud, and in the worldbody or a body
    // it places one by its asset name.
    files.insert("/m/scene.xml",
                 "<mujoco><asset><gsplat name='c' file='clouds/c.ply'/></asset><worldbody>"
                 "<gsplat name='s' asset='c' pos='1 0 0' opacity='0.5'/><body name='b'><geom size='1'/>"
                 "<gsplat asset='c'/></body></worldbody></mujoco>");
    const kvr::World world = load(files, "/m/scene.xml");
    EXPECT_EQ(world.assets.gaussian_clouds.at("c").source.path, "clouds/c.ply");
    // A splat placed in the worldbody is held by the hierarchy itself, while one inside a body is
    // held by that body's link.
    ASSERT_EQ(world.hierarchy.gaussian_splats.size(), 1u);
    const auto& placed = world.hierarchy.gaussian_splats[0];
    EXPECT_EQ(placed.name, "s");
    EXPECT_EQ(placed.position, (kvr::Vec3{{1, 0, 0}}));
    EXPECT_EQ(placed.opacity, 0.5f);
    ASSERT_EQ(world.hierarchy.bodies[0].link.gaussian_splats.size(), 1u);
    // Only asset is given on this splat, so these values are the defaults: full opacity, unit
    // scales and group 0.
    const auto& bare = world.hierarchy.bodies[0].link.gaussian_splats[0];
    EXPECT_EQ(bare.scale, (kvr::Vec3{{1, 1, 1}}));
    EXPECT_EQ(bare.opacity, 1.0f);
    EXPECT_EQ(bare.splat_scale, 1.0f);
    EXPECT_EQ(bare.group, 0u);
}

// Each case: the scene file's text and the error's display text (or a part of it).
TEST(MjcfFile, LoadFailures) {
    const struct {
        const char* scene;
        const char* message;
    } cases[] = {
        {"<mujoco><asset><model file='parts/arm.xml'/></asset><worldbody><body>"
         "<attach model='arm' body='foot' prefix='f_'/></body></worldbody></mujoco>",
         "Link 'foot' not found in the world arm"},
        {"<mujoco><asset><model file='parts/arm.xml'/></asset><worldbody><body>"
         "<attach model='leg' prefix='l_'/></body></worldbody></mujoco>",
         "Attach model 'leg' not found in assets"},
        // A model attaching itself would copy itself without end.
        {"<mujoco><asset><model file='scene.xml'/></asset></mujoco>", "Cycle include detected:\n/m/scene.xml"},
        // The same through a second file.
        {"<mujoco><asset><model file='loop.xml'/></asset></mujoco>", "Cycle include detected:\n/m/scene.xml"},
    };
    // Every row gets the same files, though only the last one reaches loop.xml: scene.xml loads
    // loop.xml, which asks for scene.xml again while it is still being loaded.
    for (const auto& c : cases) {
        MemoryLoader files = arm_files();
        files.insert("/m/scene.xml", c.scene);
        files.insert("/m/loop.xml", "<mujoco><asset><model file='scene.xml'/></asset></mujoco>");
        // Called directly, because the load helper would record the expected error as a test
        // failure.
        auto world = mjcf2kvr::compile_from_file("/m/scene.xml", files);
        ASSERT_FALSE(world.has_value()) << c.scene;
        EXPECT_NE(common_compiler::error::display(world.error()).find(c.message), std::string::npos)
            << common_compiler::error::display(world.error());
    }
    // A missing root file is the byte source's failure.
    const MemoryLoader none;
    // With an empty loader the first read fails before there is any XML to parse, and the error
    // keeps its IoError type on the way out.
    auto missing = mjcf2kvr::compile_from_file("/m/none.xml", none);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<common_compiler::error::IoError>());
}

}  // namespace
