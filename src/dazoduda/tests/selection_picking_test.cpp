// What a spawn gives the viewport's picking and the selection view: every
// drawn part carries its geometry, its scene and its mesh's ray-cast tree,
// and the render assets' labels reach the view, so a picked part's
// renderable info names its scene material and mesh.
#include <gtest/gtest.h>

#include "dazoduda/command.hpp"
#include "dazoduda/plugins.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/ui/selection_panel.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "support.hpp"
#include "velor_app/asset/plugin.hpp"

namespace {

// A tetrahedron mesh painted with a named material, and a bare red ball.
constexpr std::string_view kPaintedMesh = R"(<mujoco><asset>
    <mesh name="tetra" vertex="0 0 0  0.2 0 0  0 0.2 0  0 0 0.2" face="0 2 1  0 1 3  0 3 2  1 2 3"/>
    <material name="paint" rgba="0 1 0 1"/></asset><worldbody>
    <body name="b" pos="0 0 1"><freejoint/><geom name="tetra_geom" type="mesh" mesh="tetra" material="paint"/></body>
    <geom name="ball" type="sphere" size="0.1" rgba="1 0 0 1"/>
    </worldbody></mujoco>)";

struct SelectionApp {
    velor_app::App app{false};
    SelectionApp() {
        app.add_plugin(
            std::make_unique<velor_app::asset::AssetPlugin>(std::make_shared<velor_app::asset::MemoryReader>()));
        dazoduda::plugins::MultibodyPlugins group;
        group.headless = true;
        group.add_to(app);
        app.add_plugin(std::make_unique<dazoduda::ui::selection_info::SelectionInfoPlugin>());
    }
    velor_app::World& world() { return app.world(); }
};

TEST(SpawnedParts, ArePickableWithTheirGeometryAndSceneAndTheirAssetsLabelled) {
    SelectionApp a;
    velor_app::World& world = a.world();
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(kPaintedMesh), {}));
    const velor_app::Entity scene = world.resource<dazoduda::render::RenderWorld>()->scenes.at(0);
    const auto viewer = *velorin_hl::model::view::SceneTreeViewer::create(*world.resource<velorin::simulator::Velorin>()->model());
    const uint64_t tetra = viewer.apparent().geometry_by_name.at("tetra_geom");
    const uint64_t ball = viewer.apparent().geometry_by_name.at("ball");
    std::map<uint64_t, velor_app::Entity> part_of;
    for (const auto& [g, part] : world.get<dazoduda::visual::SceneVisualParts>(scene)->parts) {
        part_of[g] = part;
        const auto* index = world.get<render_toolkit::VisualEntityIndex>(part);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->index, g);
        EXPECT_EQ(index->scene, scene);
        const auto* pick = world.get<render_toolkit::picking::PickMesh>(part);
        ASSERT_TRUE(pick != nullptr && pick->bvh != nullptr);
        EXPECT_GT(pick->bvh->triangle_count(), 0u);
        EXPECT_FALSE(world.get<render_toolkit::ScenePickSelection>(part)->is_selected);
    }
    ASSERT_TRUE(part_of.contains(tetra) && part_of.contains(ball));
    const auto& roots = world.get<dazoduda::scene::SceneVisualization>(scene)->geoms;
    for (uint64_t g = 0; g < roots.size(); ++g) {  // the geometry roots carry it too
        const auto* index = world.get<render_toolkit::VisualEntityIndex>(roots[g]);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->index, g);
        EXPECT_EQ(index->scene, scene);
    }
    EXPECT_EQ(world.get<render_toolkit::picking::PickMesh>(part_of[tetra])->bvh->triangle_count(), 4u);

    using dazoduda::ui::selection_info::renderable_lines;
    const auto painted = renderable_lines(world, part_of[tetra]);
    EXPECT_EQ(painted[1], "Material: \"paint\"");
    const auto& meshes = world.resource<dazoduda::ui::selection_info::AssetsInfoMap>()->meshes;
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(painted[2], fmt::format("Mesh: \"{}\"", meshes.begin()->second));
    EXPECT_TRUE(meshes.begin()->second.find_first_not_of("0123456789") == std::string::npos) << meshes.begin()->second;
    // A bare colour and a unit primitive carry no label.
    const auto bare = renderable_lines(world, part_of[ball]);
    EXPECT_EQ(bare[1], "Material: {}");
    EXPECT_EQ(bare[2], "Mesh: {}");
}

}  // namespace
