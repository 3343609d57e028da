// Worlds of a loaded scene drawn as one batch through their own cameras:
// each tile is the single-camera render of its world. They need a Vulkan
// device (lavapipe on CI) and fail without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "drawn_scene.hpp"

namespace velorin_render {
namespace {

TEST(BatchRender, EveryTileIsTheSingleCameraRenderOfItsWorld) {
    const auto path = testing::scene_file("batch_scene.xml",
                                          "<mujoco><worldbody><light pos='0 -1 3' dir='0 0.3 -1'/>"
                                          "<camera name='top' pos='0 0 3'/><geom type='plane' size='2 2 0.1'/>"
                                          "<geom type='box' size='0.3 0.3 0.3' pos='0.2 0 0.3' rgba='0.8 0.2 0.2 1'/>"
                                          "<body pos='0 0 1'><freejoint/><geom type='sphere' size='0.1'/></body>"
                                          "</worldbody></mujoco>");
    // The batch pass draws no shadow maps: compare with a render without them.
    testing::DrawnScene scene;
    ASSERT_NO_FATAL_FAILURE(testing::draw_scene(path, VisualOptions{.shadows = false}, scene));

    constexpr uint32_t kWorlds = 3;
    const auto worlds = testing::initial_worlds(*scene.model, kWorlds);
    const velor_pbr::Frame frame = scene.visuals->frame(worlds, {});
    auto views = scene.visuals->scene_views(worlds, {}, "top", 64, 48);
    ASSERT_TRUE(views) << views.error();
    std::vector<velor_pbr::Camera> cameras;
    for (const auto& view : *views) cameras.push_back(view.camera);
    // Tone-mapped and sRGB-encoded as the single-camera renders are.
    auto batch = scene.renderer->render_batch(
        frame, cameras, {64, 48, 2, velor_pbr::outputs::BatchOutputMode::Rgba, views->front().tone_mapping});
    ASSERT_TRUE(batch) << batch.error();
    const auto& layout = batch->layout;
    ASSERT_EQ(layout.tile_size, 48u);

    for (uint32_t k = 0; k < kWorlds; ++k) {
        SCOPED_TRACE(k);
        velor_pbr::Frame alone = frame;
        alone.instances.clear();
        for (const auto& instance : frame.instances) {
            if (instance.world == k) alone.instances.push_back(instance);
        }
        velor_pbr::View view = (*views)[k];
        view.width = 48;
        view.height = 48;
        view.msaa = 1;
        auto single = scene.renderer->render(alone, std::span(&view, 1));
        ASSERT_TRUE(single) << single.error();
        float worst = 0.0f;
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 48; ++x) {
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    const float expected = single->front().pixel(x, y)[ch] / 255.0f;
                    const float got = batch->data[layout.element((k % 2) * 48 + x, (k / 2) * 48 + y, ch)];
                    worst = std::max(worst, std::abs(expected - got));
                }
            }
        }
        EXPECT_LT(worst, 2.0f / 255.0f);
    }
    // The fourth tile has no world: transparent black.
    const size_t block = size_t{48} * 48 * 4;
    EXPECT_TRUE(std::all_of(batch->data.begin() + 3 * block, batch->data.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
}  // namespace velorin_render
