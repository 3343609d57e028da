// What a user tries: a hand-written USDA arm (three revolute joints with
// angular drives, a mesh collider in a referenced layer overridden by a
// sub-layer, a textured material) loads through the scene loader with every
// compile plug-in and steps; its MJCF twin gives the same masses and limits.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "korvane_scene_descriptor/multibody/link.hpp"
#include "usd2kvr/compile.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/reset.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

namespace fs = std::filesystem;
namespace kvr = korvane_scene_descriptor;

const fs::path kArm = fs::path(USD2KVR_TEST_MODELS) / "arm";

// The part of a link that both formats must agree on, with limits in the order of the link's
// joints.
struct LinkFacts {
    float mass;
    std::vector<kvr::physics::Range> limits;
};

// Flattens the link trees of a world into a map by name. Links whose names become equal after
// stripping would overwrite each other, so the last path parts must be unique within the model.
std::map<std::string, LinkFacts> facts(const kvr::World& world, bool strip_prefix) {
    std::map<std::string, LinkFacts> out;
    for (const auto& body : world.hierarchy.bodies) {
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            std::string name = link.name.value_or("");
            // A USD link is named by its prim path, so /World/arm/link1 becomes link1. For a name
            // without a slash rfind gives npos, npos + 1 wraps to 0, and the whole name stays.
            if (strip_prefix) name = name.substr(name.rfind('/') + 1);
            // A missing mass becomes NaN, which equals nothing, so a comparison of masses fails
            // instead of passing on two absent values.
            LinkFacts f{link.inertial.mass.value_or(NAN), {}};
            for (const auto& j : link.joints) f.limits.push_back(j.pos_limit);
            out[name] = f;
            return true;
        });
    }
    return out;
}

TEST(UsdArm, ConvertsEveryPartOfTheStage) {
    auto world = usd2kvr::compile_file(kArm / "arm.usda");
    ASSERT_TRUE(world) << common_compiler::error::display(world.error());
    ASSERT_EQ(world->hierarchy.bodies.size(), 1u);
    const auto& body = world->hierarchy.bodies[0];
    EXPECT_FALSE(body.free);  // the shoulder joint holds it to the world
    const auto& link1 = body.link;
    EXPECT_EQ(link1.name, "/World/arm/link1");
    ASSERT_EQ(link1.joints.size(), 1u);
    EXPECT_EQ(link1.joints[0].axis, (kvr::Vec3{{0, 0, 1}}));
    // Limits are authored in degrees and stored in radians: 170° is about 2.967.
    EXPECT_FLOAT_EQ(link1.joints[0].pos_limit.upper, 170 * 0.017453292f);
    ASSERT_EQ(link1.children.size(), 1u);
    const auto& link2 = link1.children[0];
    EXPECT_FLOAT_EQ(link2.local_translation[2], 0.2f);
    const auto& link3 = link2.children.at(0);
    EXPECT_EQ(link3.name, "/World/arm/link3");

    // The sub-layer's approximation reaches the mesh from the referenced layer.
    ASSERT_EQ(link3.geoms.size(), 1u);
    const auto& gripper = link3.geoms[0];
    EXPECT_EQ(gripper.shape, kvr::multibody::geom::ShapeType::Mesh);
    // The same string is the key of the mesh in the assets, looked up below.
    EXPECT_EQ(gripper.mesh, "mesh-whole:convexHull:27:parts/gripper.usda#/Gripper");
    // All 32 bits are set, so the collider shares a group with any nonzero mask.
    EXPECT_EQ(gripper.collision_mask.collide_group, 0xffffffffu);
    const auto& mesh = world->assets.meshes.at(*gripper.mesh);
    const auto& data = std::get<kvr::mesh::mesh_source::Buffer>(mesh.source).data;
    EXPECT_EQ(data.vertices.size(), 8u);
    EXPECT_EQ(data.triangles->size(), 12u);  // six quads as fans

    // The textured material, stored under its shader's path.
    const auto& cube = link1.geoms.at(0);
    EXPECT_EQ(cube.visual.material, "/World/Looks/Wood/Surface");
    EXPECT_EQ(cube.size, (std::array<float, 3>{0.05f, 0.05f, 0.1f}));
    const auto& material = world->assets.materials.at("/World/Looks/Wood/Surface");
    EXPECT_EQ(material.texture_name, "textures/wood.png");
    EXPECT_FLOAT_EQ(material.roughness, 0.7f);
    const auto& texture = world->assets.textures.at("textures/wood.png");
    // The asset keeps the relative name as its key, while its source holds the absolute path with
    // links resolved.
    EXPECT_EQ(std::get<kvr::visuals::texture_source::File>(texture.source).value,
              fs::canonical(kArm / "textures/wood.png").string());

    // One actuator for each of the three joints.
    ASSERT_EQ(world->actuators.size(), 3u);
    const auto& drive = std::get<kvr::actuator::PositionParam>(world->actuators[0].actuator_type);
    // 572.958 is 10 × 180/π: a stiffness of 10 per degree expressed per radian.
    EXPECT_NEAR(drive.kp, 572.958f, 1e-2f);
    EXPECT_EQ(world->actuators[0].forcerange, (kvr::physics::Range{-50, 50}));
    EXPECT_EQ(world->simulate_option.gravity, (std::array<float, 3>{0, 0, -9.81f}));
    EXPECT_FLOAT_EQ(world->simulate_option.timestep, 1.0f / 240.0f);
    // Jointed neighbours do not collide.
    EXPECT_EQ(world->collision_ignores.link_pairs.size(), 2u);
}

TEST(UsdArm, MatchesItsMjcfTwinAndSteps) {
    auto usd = velorin::loader::KvrLoaderFromFile{kArm / "arm.usda"}.try_load();
    auto mjcf = velorin::loader::KvrLoaderFromFile{kArm / "arm.xml"}.try_load();
    ASSERT_TRUE(usd) << common_compiler::error::display(usd.error());
    ASSERT_TRUE(mjcf) << common_compiler::error::display(mjcf.error());
    // Stripping both sides lets prim paths be matched with plain MJCF names.
    const auto a = facts(*usd, true);
    const auto b = facts(*mjcf, true);
    ASSERT_EQ(a.size(), 3u);
    for (const auto& [name, f] : b) {
        // Stops here on a missing name, since at() below would throw.
        ASSERT_TRUE(a.contains(name)) << name;
        EXPECT_FLOAT_EQ(a.at(name).mass, f.mass) << name;
        ASSERT_EQ(a.at(name).limits.size(), f.limits.size()) << name;
        for (std::size_t i = 0; i < f.limits.size(); ++i) {
            // EXPECT_NEAR allows for the rounding of each format's own angle conversion.
            EXPECT_NEAR(a.at(name).limits[i].lower, f.limits[i].lower, 1e-5) << name;
            EXPECT_NEAR(a.at(name).limits[i].upper, f.limits[i].upper, 1e-5) << name;
        }
    }

    auto model = velorin::loader::load_model(kArm / "arm.usda");
    ASSERT_TRUE(model) << common_compiler::error::display(model.error());
    auto data = velorin_hl::data::make_data(*model);
    // Taken once and read again after the steps, so the test relies on dofs showing the live state
    // of data.
    const auto& dofs = data.get<velorin_core::data::DofKinematics>();
    ASSERT_EQ(dofs.pos.size(), 3u);
    // Bend the shoulder; the position drives pull it back.
    const float bent[] = {0.0f, 0.5f, 0.0f};
    const auto inputs = velorin::simulator::ResetInputs::capture(*model);
    ASSERT_TRUE(velorin::simulator::reset_world(*model, data, bent, {}, true, false, inputs));
    // 480 steps of 1/240 s make two seconds of simulated time.
    for (int i = 0; i < 480; ++i) ASSERT_TRUE(velorin::simulator::step(*model, data));
    for (const float q : dofs.pos) EXPECT_TRUE(std::isfinite(q));
    // The joint started at 0.5, so a smaller magnitude shows that the drive acted; an overshoot to
    // the other side is allowed within the same bound.
    EXPECT_LT(std::fabs(dofs.pos[1]), 0.5f);
}

}  // namespace
