// World merge (keep-existing, re-checked) and renaming by prefix or suffix.

#include <string>

#include <gtest/gtest.h>

#include "fixtures/full_world.hpp"
#include "korvane_scene_descriptor/world.hpp"

namespace korvane_scene_descriptor {
namespace {

using multibody::link::Link;

// Exercises combining worlds and renaming everything in them. World::merge appends lists, keeps
// the receiver's entry when a key or setting is taken, and then validates the result, while merges
// on the smaller sets take an explicit strategy. Renaming has to move each definition together
// with the references to it, so several tests validate afterwards to find names left behind. The
// hinge world supplies a joint and an actuator that targets it by name, which makes it the
// smallest case where a rename can break a link between two parts.
World hinge_world() {
    World world;
    Link base;
    base.name = "base";
    base.joints.push_back({});
    base.joints[0].name = "hinge";
    world.hierarchy.bodies.push_back({base, false, std::nullopt});
    actuator::Actuator motor;
    motor.name = "motor";
    motor.target = actuator::actuator_target::Joint{"hinge"};
    world.actuators.push_back(motor);
    return world;
}

// A mesh m, a variant set v listing it and a box geometry naming both.
World variant_world() {
    World world;
    world.assets.meshes["m"] = {};
    // The set's name is stored twice, as the map key and inside the record, so a rename has to
    // change both.
    world.mesh_variant_sets["v"] = {"v", {"m"}};
    multibody::geom::Geometry geometry;
    geometry.name = "g";
    geometry.shape = multibody::geom::ShapeType::Box;
    geometry.mesh = "m";
    geometry.mesh_variant_set = "v";
    world.hierarchy.geoms.push_back(geometry);
    return world;
}

TEST(WorldMerge, DefaultWorldChangesNothing) {
    World world = testing::full_world();
    ASSERT_TRUE(world.merge(World{}).has_value());
    // The fixture is built anew for the comparison, so the expected value cannot have been touched
    // by the merge.
    EXPECT_EQ(world, testing::full_world());
}

TEST(WorldMerge, AppendsListsKeepsSelfsKeyedEntriesAndSettings) {
    World self = hinge_world();
    self.assets.meshes["m"].collision_cooking = mesh::MeshCollisionCookPolicy::Sdf;
    // The three options cover different cases: the margin is set on both sides, gravity only in
    // the other world, and timestep is a plain value that both sides hold.
    self.simulate_option.override_contact_margin = 0.5f;
    World other;
    other.name = "other";
    other.assets.meshes["m"] = {};
    other.assets.meshes["n"] = {};
    other.simulate_option.gravity = std::array<float, 3>{0, 0, -1};
    other.simulate_option.override_contact_margin = 0.1f;
    other.simulate_option.timestep = 0.5f;
    other.keyframes.push_back({"k", {}, {1}, {}, {}});
    other.free_camera.fovy = 10.0f;
    other.hierarchy.bodies.push_back({});
    ASSERT_TRUE(self.merge(std::move(other)).has_value());
    EXPECT_EQ(self.name, "");
    EXPECT_EQ(self.hierarchy.bodies.size(), 2u);
    EXPECT_EQ(self.assets.meshes.size(), 2u);
    EXPECT_EQ(self.assets.meshes["m"].collision_cooking, mesh::MeshCollisionCookPolicy::Sdf);
    // Gravity was unset in the receiver, so the other world's value fills the gap.
    EXPECT_EQ(self.simulate_option.gravity, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(self.simulate_option.override_contact_margin, 0.5f);
    // The receiver's default timestep counts as an existing value, so the 0.5 from the other world
    // does not replace it.
    EXPECT_EQ(self.simulate_option.timestep, 0.01f);
    // Keyframes are not carried over, even though the receiver had none of its own.
    EXPECT_TRUE(self.keyframes.empty());
    EXPECT_EQ(self.free_camera.fovy, 45.0f);
}

TEST(WorldMerge, NameClashFailsAndKeepsBothItems) {
    World self = hinge_world();
    World other;
    actuator::Actuator clash;
    clash.name = "motor";
    other.actuators.push_back(clash);
    const auto result = self.merge(std::move(other));
    ASSERT_FALSE(result.has_value());
    // Index 0 is the receiver's motor and index 1 the appended one, because lists are joined
    // before names are checked.
    EXPECT_EQ(result.error(), "Duplicate actuator name found: `motor`, at indices 0 and 1");
    // The merge is not rolled back on failure. A caller that gets an error holds a world with the
    // clashing items in it, so it needs its own copy if it wants to go on with the old state.
    EXPECT_EQ(self.actuators.size(), 2u);
}

TEST(WorldRename, PrefixRenamesJointAndTheActuatorTargetingIt) {
    World world = hinge_world();
    // The last argument tells the rename to skip assets; false includes them.
    modify_name_with_kind(world, NameKind::Prefix, "a_", false);
    EXPECT_EQ(world.hierarchy.bodies[0].link.joints[0].name, "a_hinge");
    EXPECT_EQ(actuator::target_name(world.actuators[0].target), "a_hinge");
    EXPECT_TRUE(world.validate().has_value());
}

TEST(WorldRename, SuffixRenamesAssetsAndVariantSets) {
    World world = variant_world();
    modify_name_with_kind(world, NameKind::Suffix, "/inc", false);
    EXPECT_TRUE(world.assets.meshes.contains("m/inc"));
    // Three strings change for one set: its key, its own name and the mesh it lists.
    EXPECT_EQ(world.mesh_variant_sets.at("v/inc"), (GeometryMeshVariantSet{"v/inc", {"m/inc"}}));
    EXPECT_EQ(world.hierarchy.geoms[0].mesh, "m/inc");
    EXPECT_EQ(world.hierarchy.geoms[0].mesh_variant_set, "v/inc");
    EXPECT_TRUE(world.validate().has_value());
}

TEST(WorldRename, SkipAssetsKeepsAssetNamesButRenamesVariantSets) {
    World world = variant_world();
    modify_name_with_kind(world, NameKind::Suffix, "/inc", true);
    EXPECT_TRUE(world.assets.meshes.contains("m"));
    // The set takes the suffix while its member stays "m", since that must still match the mesh
    // key, which was not renamed.
    EXPECT_EQ(world.mesh_variant_sets.at("v/inc"), (GeometryMeshVariantSet{"v/inc", {"m"}}));
    EXPECT_EQ(world.hierarchy.geoms[0].name, "g/inc");
    EXPECT_EQ(world.hierarchy.geoms[0].mesh, "m");
    EXPECT_EQ(world.hierarchy.geoms[0].mesh_variant_set, "v");
}

TEST(WorldRename, EveryReferenceFollowsItsName) {
    // The full scene validates after any renaming with assets included.
    for (const NameKind kind : {NameKind::Prefix, NameKind::Suffix}) {
        World world = testing::full_world();
        modify_name_with_kind(world, kind, "r/", false);
        // The streamed error() is evaluated only when the expectation fails, so it is not read
        // from a successful result.
        EXPECT_TRUE(world.validate().has_value()) << world.validate().error();
        // The text is added with no separator, so the suffix case gives "home" + "r/" = "homer/".
        EXPECT_EQ(world.keyframes[0].name, kind == NameKind::Prefix ? "r/home" : "homer/");
        // Missing names stay missing. Turning them into a bare "r/" would give unnamed items a
        // name, and several of them would then share it.
        EXPECT_FALSE(world.keyframes[1].name);
        EXPECT_FALSE(world.contact_pairs.pairs[1].name);
        EXPECT_EQ(world.extension, testing::full_world().extension);
        EXPECT_EQ(world.simulate_option, testing::full_world().simulate_option);
    }
}

TEST(WorldRename, RecordsRenameTheirReferences) {
    World world = testing::full_world();
    modify_name_with_kind(world, NameKind::Suffix, "_2", false);
    // The indices below rely on the order in which the fixture lists its items, so reordering the
    // fixture breaks these lookups.
    const auto& light = world.hierarchy.bodies[1].link.children[0].lights[0];
    EXPECT_EQ(std::get<visuals::track_mode::TargetBody>(light.mode).value, "base_2");
    EXPECT_EQ(world.hierarchy.bodies[1].link.cameras[0].track_target, "hand_2");
    EXPECT_EQ(world.hierarchy.bodies[0].free->name, "ball_free_2");
    EXPECT_EQ(world.assets.materials.at("wood_2").layers[1].texture_name, "grain_2");
    EXPECT_EQ(world.assets.textures.at("grain_2").name, "grain_2");
    EXPECT_EQ(world.assets.skybox, "sky_2");
    // A buffer-backed height field carries two names, the asset key and the buffer's own, and both
    // take the suffix.
    EXPECT_EQ(
        std::get<assets::hfield_source_type::Buffer>(world.assets.hfields.at("terrain_buffer_2").source_type).name,
        "samples_2");
    const auto& frame = world.sensors.frame[2];
    // A frame sensor can name one object to measure and another as its reference frame, and each
    // is renamed.
    EXPECT_EQ(sensor::object_name(frame.object_type), "ball_geom_2");
    EXPECT_EQ(sensor::object_name(std::get<sensor::frame_sensor_ref::Object>(frame.ref_frame).value), "base_2");
    EXPECT_EQ(sensor::match_names(world.sensors.contact[1].match_), (std::array<std::string, 2>{"base_2", "hand_2"}));
    EXPECT_EQ(world.collision_ignores.link_pairs[0], (std::array<std::string, 2>{"base_2", "upper_2"}));
    EXPECT_EQ(world.tendon_set.joint_tendons[2].joints[0].joint_name, "slide_2");
}

TEST(Merge, SimulateOptionNoConflictFailsAtOnceAndChangesNothing) {
    physics::SimulateOption self;
    physics::SimulateOption other;
    other.gravity = std::array<float, 3>{0, 0, -1};
    // Both sides are defaults apart from gravity, yet they conflict: timestep holds a value on
    // each side, and under this strategy that is enough even when the values are equal.
    const auto result = self.merge(std::move(other), velor_utils::merge::MergeStrategy::NoConflict);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Conflict found during merge_no_conflict for field timestep");
    // Gravity had no conflict of its own but is still not taken over, so a failed merge copies
    // nothing.
    EXPECT_FALSE(self.gravity);
}

TEST(Merge, AssetConflictLeavesTheSetUnchanged) {
    assets::AssetSpecs self;
    self.materials["m"] = {};
    assets::AssetSpecs other;
    // This mesh could be added without a clash. It is here to show that one conflict among the
    // materials also keeps the meshes from changing.
    other.meshes["new"] = {};
    other.materials["m"] = {};
    const assets::AssetSpecs before = self;
    const auto result = self.merge(std::move(other), velor_utils::merge::MergeStrategy::NoConflict);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Conflict key found during merge_no_conflict: m");
    EXPECT_EQ(self, before);
}

TEST(Merge, ListSetsAppendUnderEveryStrategy) {
    using velor_utils::merge::MergeStrategy;
    for (MergeStrategy strategy : {MergeStrategy::KeepExisting, MergeStrategy::Overwrite, MergeStrategy::NoConflict}) {
        sensor::SensorSet self;
        self.touch.push_back({"t1", "s"});
        sensor::SensorSet other;
        // The repeated name "t1" is deliberate: at this level lists are joined without comparing
        // names, so even the no-conflict strategy accepts it.
        other.touch.push_back({"t1", "s2"});
        other.joint.push_back({});
        ASSERT_TRUE(self.merge(std::move(other), strategy).has_value());
        EXPECT_EQ(self.touch.size(), 2u);
        // The receiver's items keep their positions at the front and the other set's follow.
        EXPECT_EQ(self.touch[0].site, "s");
        EXPECT_EQ(self.joint.size(), 1u);
    }
}

}  // namespace
}  // namespace korvane_scene_descriptor
