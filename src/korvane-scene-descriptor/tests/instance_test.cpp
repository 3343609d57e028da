// Scene instances and attaching one World to another.

#include <gtest/gtest.h>

#include "korvane_scene_descriptor/instance.hpp"

namespace korvane_scene_descriptor::instance {
namespace {

using multibody::link::Link;

// Checks two ways of reusing a scene: an instance that folds its pending options into the world it
// holds, and attach_kvr, which puts the bodies and assets of one world into a host. The helper
// builds a base link with a child hand, plus a mesh whose path contains "..", so that path
// clean-up shows in the results. The child is copied into the base before the base is copied into
// the world, so that order matters. Failures come back as error strings, which the tests compare
// word for word.
World arm_world() {
    World world;
    world.name = "robot";
    Link base;
    base.name = "base";
    Link hand;
    hand.name = "hand";
    base.children.push_back(hand);
    world.hierarchy.bodies.push_back({base, false, std::nullopt});
    mesh::MeshAsset mesh;
    mesh.source = mesh::mesh_source::Path{"meshes/../arm.obj", {}};
    world.assets.meshes["arm"] = mesh;
    return world;
}

// Reads the stored path back through std::get, which throws if the mesh source holds another kind,
// so a wrong variant fails the calling test.
std::string mesh_path(const World& world, const std::string& name) {
    return std::get<mesh::mesh_source::Path>(world.assets.meshes.at(name).source).path;
}

TEST(KvrInstance, AppliesSubWorldPrefixSuffixTransformInOrderAndClearsThem) {
    KvrInstance instance(arm_world());
    // The link is looked up by its original name, so selection has to come before renaming: after
    // the prefix, "hand" would no longer be found. The chosen link becomes the root, and the
    // transform then lands on it.
    instance.link_name = "hand";
    instance.prefix = "p_";
    instance.suffix = "_s";
    instance.transform = multibody::hierarchy::RigidTransform{Quat::identity(), Vec3{{1, 0, 0}}};
    ASSERT_TRUE(instance.apply_options().has_value());
    EXPECT_EQ(instance.world.hierarchy.bodies[0].link.name, "p_hand_s");
    EXPECT_EQ(instance.world.hierarchy.bodies[0].link.local_translation, (Vec3{{1, 0, 0}}));
    // Clearing the options is what makes a repeat call harmless. Were they kept, a second pass
    // would look for "hand" in a world that now holds "p_hand_s".
    EXPECT_FALSE(instance.link_name || instance.prefix || instance.suffix || instance.transform);
    // A second call changes nothing.
    const World once = instance.world;
    ASSERT_TRUE(instance.apply_options().has_value());
    EXPECT_EQ(instance.world, once);
}

TEST(KvrInstance, MissingSubWorldLinkKeepsTheOtherOptions) {
    KvrInstance instance(arm_world());
    instance.link_name = "nope";
    instance.suffix = "_s";
    EXPECT_EQ(instance.apply_options().error(), "Link 'nope' not found in the world robot");
    // The failed link lookup stops the call before the suffix is used up, so the option is still
    // pending.
    EXPECT_TRUE(instance.suffix);
}

TEST(AttachKvr, HangsBodiesUnderTheLinkAndRebasesAssetPaths) {
    World host;
    host.name = "host";
    host.source_path = "/data/scenes/host.kvr.json";
    Link table;
    table.name = "table";
    host.hierarchy.bodies.push_back({table, false, std::nullopt});
    World other = arm_world();
    other.source_path = "/data/robots/arm.kvr.json";
    ASSERT_TRUE(attach_kvr(host, std::string("table"), std::move(other)).has_value());
    ASSERT_EQ(host.hierarchy.bodies.size(), 1u);
    EXPECT_EQ(host.hierarchy.bodies[0].link.children[0].name, "base");
    // The file resolves to /data/robots/arm.obj once "meshes/.." cancels out, and is then written
    // relative to the host folder /data/scenes.
    EXPECT_EQ(mesh_path(host, "arm"), "../robots/arm.obj");
}

TEST(AttachKvr, WithoutHostPathJoinsOntoTheOtherFolder) {
    World host;
    World other = arm_world();
    other.source_path = "robots/arm.kvr.json";
    ASSERT_TRUE(attach_kvr(host, std::nullopt, std::move(other)).has_value());
    EXPECT_EQ(host.hierarchy.bodies.size(), 1u);
    // With no host folder to be relative to, "robots" and "meshes/../arm.obj" are joined and
    // normalised.
    EXPECT_EQ(mesh_path(host, "arm"), "robots/arm.obj");
}

TEST(AttachKvr, FreeAndMocapBodiesCannotHangFromALink) {
    World host;
    Link table;
    table.name = "table";
    host.hierarchy.bodies.push_back({table, false, std::nullopt});
    World other = arm_world();
    // Both flags are set so that the first error shows the free check running ahead of the mocap
    // check.
    other.hierarchy.bodies[0].mocap = true;
    other.hierarchy.bodies[0].free = multibody::joint::FreeJoint{};
    EXPECT_EQ(attach_kvr(host, std::string("table"), other).error(),
              "Body 'Some(\"base\")' is free and cannot be attached to a link");
    other.hierarchy.bodies[0].free.reset();
    other.hierarchy.bodies[0].link.name.reset();
    EXPECT_EQ(attach_kvr(host, std::string("table"), other).error(),
              "Body 'None' is mocap and cannot be attached to a link");
    EXPECT_TRUE(host.hierarchy.bodies[0].link.children.empty());
    // The body is still mocap here, yet the missing link is what gets reported, so the link lookup
    // comes first. The message ends in a space because the host has no name.
    EXPECT_EQ(attach_kvr(host, std::string("chair"), other).error(), "Link 'chair' not found in the world ");
    // At root level a mocap body merges.
    EXPECT_TRUE(attach_kvr(host, std::nullopt, other).has_value());
}

}  // namespace
}  // namespace korvane_scene_descriptor::instance
