// A concave mesh asset cooked with convex decomposition, loaded as a user
// loads a scene: its parts leave the slot open, so a box falls into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common_compiler/error.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "../support/body_pose.hpp"

namespace {

namespace fs = std::filesystem;
namespace kvr = korvane_scene_descriptor;

// A U of unit cells: a 3×1 bar with a cell on top at either end, the slot
// between them 1 wide.
constexpr const char* kUBlock =
    "v 0 0 0\nv 3 0 0\nv 3 1 0\nv 0 1 0\nv 0 0 2\nv 1 0 2\nv 1 0 1\nv 2 0 1\nv 2 0 2\nv 3 0 2\n"
    "v 0 1 2\nv 1 1 2\nv 1 1 1\nv 2 1 1\nv 2 1 2\nv 3 1 2\n"
    // bottom, front (y = 0) and back (y = 1) as fans of the U outline, then the rims
    "f 1 3 2\nf 1 4 3\n"
    "f 1 2 8\nf 1 8 7\nf 1 7 6\nf 1 6 5\nf 2 10 9\nf 2 9 8\n"
    "f 4 12 13\nf 4 11 12\nf 4 13 14\nf 4 14 3\nf 3 14 15\nf 3 15 16\n"
    "f 1 5 11\nf 1 11 4\nf 2 3 16\nf 2 16 10\n"
    "f 5 6 12\nf 5 12 11\nf 9 10 16\nf 9 16 15\n"
    "f 6 7 13\nf 6 13 12\nf 8 9 15\nf 8 15 14\nf 7 8 14\nf 7 14 13\n";

TEST(ConvexDecompositionLoad, ABoxFallsIntoTheSlotOfAUBlock) {
    const fs::path folder = fs::temp_directory_path() / ("velorin_coacd_u_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "u.obj") << kUBlock;
    std::ofstream(folder / "scene.xml")
        << "<mujoco><option timestep='0.002'/><asset><mesh name='u' file='u.obj'/></asset><worldbody>"
           "<geom name='u' type='mesh' mesh='u'/>"
           "<body name='box' pos='1.5 0.5 2.6'><freejoint/><geom type='box' size='0.3 0.3 0.3'/></body>"
           "</worldbody></mujoco>";
    auto world = velorin::loader::KvrLoaderFromFile{folder / "scene.xml"}.try_load();
    ASSERT_TRUE(world) << common_compiler::error::display(world.error());
    ASSERT_EQ(world->assets.meshes.size(), 1u);
    world->assets.meshes.begin()->second.collision_cooking = kvr::mesh::MeshCollisionCookPolicy::ConvexDecomposition;
    auto model = velorin::loader::SceneLoaderFromKvr{std::move(*world)}.try_load();
    fs::remove_all(folder);
    ASSERT_TRUE(model) << common_compiler::error::display(model.error());

    const auto& apparent = model->get<velorin_hl::model::apparent::ApparentModel>();
    const auto& u = apparent.geometry_low_maps.at(apparent.geometry_by_name.at("u"));
    EXPECT_GE(u.collider_count, 3u);

    auto data = velorin_hl::data::make_data(*model);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(velorin::simulator::step(*model, data));
    const auto p = velorin_test::body_origin(*model, data, "box");
    // On the slot's floor (z = 1), not on the prongs' tops (z = 2).
    EXPECT_NEAR(p[2], 1.3f, 0.05f);
    EXPECT_GT(p[0], 1.0f);
    EXPECT_LT(p[0], 2.0f);
}

}  // namespace
