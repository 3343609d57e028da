// Batch rendering in the ECS app: four worlds, each with its own camera and
// its copy of one box, drawn into the four tiles of one batched camera's
// image (needs a Vulkan device; lavapipe on CI).

#include "render_toolkit/batch_render/plugin.hpp"

#include <gtest/gtest.h>

#include "render_toolkit/batch_render/event.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "rendered_app.hpp"

namespace render_toolkit::batch_render {
namespace {

using namespace types;
using velor_app::Entity;

constexpr uint32_t kWorlds = 4;
constexpr uint32_t kTile = 64;
// World w lies 10 w along X; its box sits this far right of its camera's axis.
constexpr float kBoxX[kWorlds] = {-0.6f, 0.6f, 0.6f, -0.6f};

// The tile pixel column a point x to the side of the axis lands on at depth 3 (fov 45°, square view).
uint32_t column_of(float x) { return uint32_t(32.0f + 32.0f * x / (3.0f * std::tan(0.3926991f))); }

struct BatchScene {
    app::RenderedApp scene;
    std::vector<Entity> boxes;
    uint64_t built_outputs = 0;

    BatchScene() {
        scene.app.add_plugin(std::make_unique<BatchRenderPlugin>());
        auto& world = scene.world();
        world.despawn(scene.camera);  // only the batched camera draws
        world.resource_mut<BatchWorldInfo>()->expected_world_count = kWorlds;
        world.add_observer<event::BatchWorldEvent>(
            [this](velor_app::World&, const event::BatchWorldEvent& e, auto) { built_outputs = e.built.output_count; });
        for (uint32_t w = 0; w < kWorlds; ++w) {
            const Vec3 offset{{10.0f * float(w), 0.0f, 0.0f}};
            const Entity box = scene.spawn_red_box(offset + Vec3{{kBoxX[w], 0.0f, 0.0f}});
            world.insert(box, BatchableMesh{w, 0, 0});
            boxes.push_back(box);
            world.spawn_with(Transform{offset + Vec3{{0.0f, 0.0f, 3.0f}}},
                             Projection{PerspectiveProjection{0.785398f, 1.0f, 0.1f, 100.0f}},
                             BatchableCamera{kTile, kTile, w, 0, BatchOutputMode::Rgb, true});
        }
    }
    // The batched camera's image of the frame just run.
    velor_pbr::RenderedImage frame() {
        scene.app.update();
        const auto* batched = scene.world().resource<BatchedWorld>();
        EXPECT_EQ(batched->cameras.size(), 1u);
        if (batched->cameras.empty()) return {};
        return scene.drawn(batched->cameras[0]);
    }
};

bool red(std::array<uint8_t, 4> p) { return p[0] > 150 && p[1] < 40 && p[2] < 40 && p[3] == 255; }

// Tile k of the 2x2 grid shows world k's box where its own camera sees it, and nothing where the others' are.
void expect_boxes(const velor_pbr::RenderedImage& image, const std::array<float, kWorlds>& box_x) {
    ASSERT_EQ(image.width, 2 * kTile);
    ASSERT_EQ(image.height, 2 * kTile);
    for (uint32_t k = 0; k < kWorlds; ++k) {
        const uint32_t x0 = (k % 2) * kTile, y0 = (k / 2) * kTile;
        const uint32_t at = column_of(box_x[k]), away = column_of(-box_x[k]);
        EXPECT_TRUE(red(image.pixel(x0 + at, y0 + 32))) << "world " << k;
        EXPECT_EQ(image.pixel(x0 + away, y0 + 32)[3], 0) << "world " << k;
    }
}

TEST(BatchRender, EachTileShowsItsWorldsBoxThroughItsWorldsCameraAndFollowsItsTransform) {
    BatchScene batch;
    const velor_pbr::RenderedImage first = batch.frame();
    EXPECT_EQ(batch.built_outputs, 1u);
    const auto& outputs = *batch.scene.world().resource<BatchRenderOutputs>();
    ASSERT_EQ(outputs.outputs.size(), 1u);
    EXPECT_EQ(outputs.world_count, kWorlds);
    EXPECT_EQ(outputs.outputs[0].layout.texture_size, 2 * kTile);
    expect_boxes(first, {kBoxX[0], kBoxX[1], kBoxX[2], kBoxX[3]});

    // World 2's box crosses to the other side: only its tile changes, without a rebuild.
    batch.scene.world().get_mut<Transform>(batch.boxes[2])->translation = Vec3{{20.0f - 0.6f, 0.0f, 0.0f}};
    batch.built_outputs = 0;
    expect_boxes(batch.frame(), {kBoxX[0], kBoxX[1], -0.6f, kBoxX[3]});
    EXPECT_EQ(batch.built_outputs, 0u);
}

TEST(BatchRender, FiveCamerasAWorldBuildNothingAndShutDownDropsTheBatch) {
    BatchScene batch;
    for (uint32_t w = 0; w < kWorlds; ++w) {
        for (size_t c = 1; c < 5; ++c) {
            batch.scene.world().spawn_with(Transform{},
                                           BatchableCamera{kTile, kTile, w, c, BatchOutputMode::Rgb, true});
        }
    }
    batch.scene.app.update();
    EXPECT_TRUE(batch.scene.world().resource<BatchedWorld>()->cameras.empty());
    EXPECT_TRUE(batch.scene.world().resource<BatchRenderOutputs>()->outputs.empty());

    BatchScene shut;
    shut.frame();
    shut.scene.world().trigger(event::ShutDownBatchRenderEvent{});
    shut.scene.app.update();
    EXPECT_TRUE(shut.scene.world().resource<BatchedWorld>()->cameras.empty());
    EXPECT_TRUE(shut.scene.world().resource<BatchWorldInfo>()->shut_down);
}

}  // namespace
}  // namespace render_toolkit::batch_render
