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
#include "velorin/simulator/velorin.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace {

using namespace std::chrono_literals;
using namespace render_toolkit::batch_render::types;

// A red box over a floor, falling from z = 1, seen by a camera 3 m in front (y = -3) looking along +y.
constexpr std::string_view kWatchedBox = R"(<mujoco><option timestep="0.002"/><worldbody>
    <geom type="plane" size="1 1 0.1" rgba="0.5 0.5 0.5 1"/>
    <camera name="front" pos="0 -3 1" xyaxes="1 0 0 0 0 1" fovy="45"/>
    <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" rgba="1 0 0 1"/></body>
    </worldbody></mujoco>)";

constexpr uint32_t kBoxGeom = 1;  // the plane is geom 0

bool red(const std::array<uint8_t, 4>& px) { return px[0] > 80 && px[0] > 2 * px[1] && px[0] > 2 * px[2]; }

// Four worlds of the watched box, 5 m apart along x; world 1 is not simulated:
// its box stays at z = 1, the others' fall to the floor within the 1 s run.
// The scene cameras' batch draws `mode`.
void run_watched_boxes(velor_app::App& app, BatchOutputMode mode = BatchOutputMode::Rgb) {
    ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app, true));
    app.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
    dazoduda_test::add_sun(app.world());
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(4);
    settings.instances[1].simulate = false;
    for (size_t w = 0; w < 4; ++w) settings.instances[w].offset = {float(w) * 5.0f, 0.0f, 0.0f};
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), dazoduda_test::loaded(kWatchedBox), settings));
    for (const velor_app::Entity e : app.world().with<BatchableCamera>())
        app.world().get_mut<BatchableCamera>(e)->mode = mode;
    for (int frame = 0; frame < 100; ++frame) app.update();
}

// Where a box centre at height z lands in a tile (depth 3, on the axis).
uint32_t row_of(uint32_t tile, float z) {
    return uint32_t(std::lround(tile / 2.0f - (z - 1.0f) / 3.0f * (tile / 2.0f) / std::tan(0.3926991f)));
}

TEST(BatchRender, EachTileOfTheSceneCamerasBatchShowsItsWorldsBoxWhereThatWorldHasIt) {
    velor_app::App app{true};
    run_watched_boxes(app);
    if (HasFatalFailure()) return;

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
    for (uint32_t w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const uint32_t x = (w % 2) * tile + tile / 2, y0 = (w / 2) * tile;
        const bool resting = w == 1;
        EXPECT_TRUE(red(image.pixel(x, y0 + row_of(tile, resting ? 1.0f : 0.1f))));
        EXPECT_FALSE(red(image.pixel(x, y0 + row_of(tile, resting ? 0.1f : 1.0f))));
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

// Depth tiles hold the box's front face 2.9 m from each world's camera where
// that world has its box, and nothing (+inf) at the height it left; id tiles
// the box geom's id there and 0 where nothing is drawn.
TEST(BatchRender, DepthAndIdTilesOfTheSceneCamerasGiveEachWorldsBoxDistanceAndId) {
    for (const BatchOutputMode mode : {BatchOutputMode::LinearUnnormalizedDepth, BatchOutputMode::Segmentation}) {
        SCOPED_TRACE(velor_pbr::outputs::mode_name(mode));
        velor_app::App app{true};
        run_watched_boxes(app, mode);
        if (HasFatalFailure()) return;
        const auto& batched = *app.world().resource<BatchedWorld>();
        ASSERT_EQ(batched.cameras.size(), 1u);
        const auto* views = app.render()->world().resource<render_toolkit::app::RenderedViews>();
        ASSERT_NE(views, nullptr);
        ASSERT_TRUE(views->batch_products.count(batched.cameras[0]));
        const auto& products = views->batch_products.at(batched.cameras[0]);
        const uint32_t tile = app.world().resource<BatchRenderOutputs>()->outputs[0].layout.tile_size;
        ASSERT_EQ(products.width, 2 * tile);
        for (uint32_t w = 0; w < 4; ++w) {
            SCOPED_TRACE(w);
            const uint32_t x = (w % 2) * tile + tile / 2, y0 = (w / 2) * tile;
            const bool resting = w == 1;
            const uint32_t box = y0 + row_of(tile, resting ? 1.0f : 0.1f);
            if (mode == BatchOutputMode::LinearUnnormalizedDepth) {
                EXPECT_NEAR(products.depth_at(x, box), 2.9f, 0.02f);
                if (!resting) {
                    EXPECT_TRUE(std::isinf(products.depth_at(x, y0 + row_of(tile, 1.0f))));
                }
            } else {
                EXPECT_EQ(products.id_at(x, box), velor_pbr::outputs::segmentation_value(kBoxGeom));
                if (!resting) {
                    EXPECT_EQ(products.id_at(x, y0 + row_of(tile, 1.0f)), 0u);
                }
            }
        }
    }
}

}  // namespace
