// Batch rendering in the viewer (needs a Vulkan device; lavapipe on CI): a
// four-world scene spawned with batch rendering on is drawn by its scene
// camera into one image, a tile a world, each showing its own world's box.
#include <gtest/gtest.h>

#include <cmath>

#include "dazoduda/command.hpp"
#include "image_support.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "support.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "watched_box.hpp"

namespace {

using namespace std::chrono_literals;
using namespace render_toolkit::batch_render::types;

constexpr uint32_t kBoxGeom = 1;  // the plane is geom 0

bool red(const std::array<uint8_t, 4>& px) { return px[0] > 80 && px[0] > 2 * px[1] && px[0] > 2 * px[2]; }

// World 1 is not simulated: its box stays at z = 1, the others' fall to the floor.
TEST(BatchRender, EachTileOfTheSceneCamerasBatchShowsItsWorldsBoxWhereThatWorldHasIt) {
    velor_app::App app{true};
    ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app, true));
    app.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
    dazoduda_test::add_sun(app.world());
    ASSERT_NO_FATAL_FAILURE(dazoduda_test::spawn_watched_boxes(app.world()));
    for (int frame = 0; frame < 100; ++frame) app.update();  // 1 s: the simulated boxes lie on the floor

    const auto& batched = *app.world().resource<BatchedWorld>();
    ASSERT_EQ(batched.cameras.size(), 1u);
    const auto& outputs = *app.world().resource<BatchRenderOutputs>();
    ASSERT_EQ(outputs.outputs.size(), 1u);
    EXPECT_EQ(outputs.world_count, 4u);
    const auto* views = app.render()->world().resource<render_toolkit::app::RenderedViews>();
    ASSERT_NE(views, nullptr);
    ASSERT_TRUE(views->images.count(batched.cameras[0]));
    const velor_pbr::RenderedImage& image = views->images.at(batched.cameras[0]);
    const uint32_t tile = outputs.outputs[0].layout.tile_size;
    ASSERT_EQ(image.width, 2 * tile);
    const auto row_of = [&](float z) { return dazoduda_test::watched_box_row(tile, z); };
    for (uint32_t w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const uint32_t x = (w % 2) * tile + tile / 2, y0 = (w / 2) * tile;
        const bool resting = w == 1;
        EXPECT_TRUE(red(image.pixel(x, y0 + row_of(resting ? 1.0f : 0.1f))));
        EXPECT_FALSE(red(image.pixel(x, y0 + row_of(resting ? 0.1f : 1.0f))));
    }

    // A shape override in world 0 respawns its box's parts: the new parts take the old ones' batch rows.
    namespace geometry = velorin_hl::model::geometry;
    auto& sim = *app.world().resource_mut<velorin::simulator::Velorin>();
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*sim.model());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(geometry::GeometryView(*viewer, 1)
                    .set_shape_override(sim.instances_mut()[0].data,
                                        geometry::selection::Primitive{geometry::PrimitiveKind::Sphere},
                                        std::array<float, 3>{0.1f, 0.0f, 0.0f}));
    app.update();
    const auto& info = *app.world().resource<BatchWorldInfo>();
    for (const auto& row : info.mesh_table) {
        for (const velor_app::Entity e : row) EXPECT_TRUE(app.world().alive(e)) << "a batch row lost its world's part";
    }
}

// A scene camera that renders depth only or segmentation is batched in that
// mode. Depth tiles hold the box's front face 2.9 m from each world's camera
// where that world has its box, and nothing (+inf) at the height it left; id
// tiles the box geom's id there and 0 where nothing is drawn.
TEST(BatchRender, DepthAndIdTilesOfTheSceneCamerasGiveEachWorldsBoxDistanceAndId) {
    using korvane_scene_descriptor::visuals::Segmentation;
    struct Case {
        bool depth_only;
        Segmentation segmentation;
        BatchOutputMode mode;
    };
    for (const Case& c : {Case{true, Segmentation::Disable, BatchOutputMode::LinearUnnormalizedDepth},
                          Case{false, Segmentation::Colorful, BatchOutputMode::Segmentation},
                          Case{false, Segmentation::Id, BatchOutputMode::IdColor}}) {
        const BatchOutputMode mode = c.mode;
        SCOPED_TRACE(velor_pbr::outputs::mode_name(mode));
        velor_app::App app{true};
        ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app, true));
        app.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
        velorin_core::model::Model model = dazoduda_test::loaded(dazoduda_test::kWatchedBox);
        auto& front = velorin::plugins::camera::cameras_mut(model)->cameras.at(0);
        front.depth_only = c.depth_only;
        front.segmentation = c.segmentation;
        ASSERT_NO_FATAL_FAILURE(dazoduda_test::spawn_watched_boxes(app.world(), std::move(model)));
        for (const velor_app::Entity e : app.world().with<BatchableCamera>()) {
            EXPECT_EQ(app.world().get<BatchableCamera>(e)->mode, mode);
        }
        for (int frame = 0; frame < 100; ++frame) app.update();

        const auto& batched = *app.world().resource<BatchedWorld>();
        ASSERT_EQ(batched.cameras.size(), 1u);
        const auto* views = app.render()->world().resource<render_toolkit::app::RenderedViews>();
        ASSERT_NE(views, nullptr);
        ASSERT_TRUE(views->batch_products.count(batched.cameras[0]));
        const auto& products = views->batch_products.at(batched.cameras[0]);
        const uint32_t tile = app.world().resource<BatchRenderOutputs>()->outputs[0].layout.tile_size;
        ASSERT_EQ(products.width, 2 * tile);
        const auto row_of = [&](float z) { return dazoduda_test::watched_box_row(tile, z); };
        for (uint32_t w = 0; w < dazoduda_test::kWatchedWorlds; ++w) {
            SCOPED_TRACE(w);
            const uint32_t x = (w % 2) * tile + tile / 2, y0 = (w / 2) * tile;
            const bool resting = w == dazoduda_test::kRestingWorld;
            const uint32_t box = y0 + row_of(resting ? 1.0f : 0.1f);
            if (mode == BatchOutputMode::LinearUnnormalizedDepth) {
                EXPECT_NEAR(products.depth_at(x, box), 2.9f, 0.02f);
                if (!resting) {
                    EXPECT_TRUE(std::isinf(products.depth_at(x, y0 + row_of(1.0f))));
                }
            } else {
                EXPECT_EQ(products.id_at(x, box), velor_pbr::outputs::segmentation_value(kBoxGeom));
                if (!resting) {
                    EXPECT_EQ(products.id_at(x, y0 + row_of(1.0f)), 0u);
                }
            }
        }
    }
}

}  // namespace
