// GPU buffer export of the viewer's batch (needs a Vulkan device with
// exportable memory; lavapipe on CI): with batch rendering and buffer export
// on, a four-world scene's camera batch is exported as one buffer whose file
// descriptor, imported by a second device as other GPU code would, holds
// every world's image of this frame, world after world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu_ext/extension/plugin.hpp"
#include "image_support.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/batch_render/linearization.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "support.hpp"
#include "watched_box.hpp"

namespace {

using namespace std::chrono_literals;
using namespace render_toolkit::batch_render::types;

bool red(const float* px) { return px[0] > 0.3f && px[0] > 2 * px[1] && px[0] > 2 * px[2]; }

// The watched boxes' 1 s run (the simulated boxes come to lie on the floor)
// with batch rendering and buffer export on, the scene cameras drawing `mode`.
void run_exported_boxes(velor_app::App& app, BatchOutputMode mode) {
    ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app, true, true));
    app.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
    dazoduda_test::add_sun(app.world());
    ASSERT_NO_FATAL_FAILURE(dazoduda_test::spawn_watched_boxes(app.world()));
    for (const velor_app::Entity e : app.world().with<BatchableCamera>()) {
        app.world().get_mut<BatchableCamera>(e)->mode = mode;
    }
    for (int frame = 0; frame < 100; ++frame) app.update();
}

// The one exported buffer's values, read through a second device that
// imports its descriptor; its record too when asked.
void read_export(velor_app::App& app, std::vector<float>& exported, gpu_ext::ExportedBuffer* record_out = nullptr) {
    const auto* status = app.world().resource<gpu_ext::ExportStatus>();
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->failed(), nullptr) << status->failed()->text();
    ASSERT_NE(status->ready(), nullptr);
    auto records = status->ready()->get_all_buffers();
    ASSERT_TRUE(records) << records.error().debug();
    ASSERT_EQ(records->size(), 1u) << "one buffer per camera";
    const gpu_ext::ExportedBuffer& record = (*records)[0];
    auto importer = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    ASSERT_TRUE(importer) << importer.error();
    auto imported = velor_gpu::ImportedBuffer::import(**importer, static_cast<int>(record.handle->raw()), record.size);
    ASSERT_TRUE(imported) << imported.error();
    record.handle->mark_ownership_transferred();
    exported.resize(record.size / sizeof(float));
    std::memcpy(exported.data(), imported->bytes().data(), record.size);
    if (record_out != nullptr) *record_out = record;
}

TEST(BufferExport, TheSceneCamerasExportedBufferHoldsEachWorldsImageOfTheFrame) {
    velor_app::App app{true};
    ASSERT_NO_FATAL_FAILURE(run_exported_boxes(app, BatchOutputMode::Rgb));

    std::vector<float> exported;
    gpu_ext::ExportedBuffer record;
    ASSERT_NO_FATAL_FAILURE(read_export(app, exported, &record));
    const auto& outputs = *app.world().resource<BatchRenderOutputs>();
    const velor_pbr::outputs::BatchOutputLayout layout = outputs.outputs[0].layout;
    const uint32_t t = layout.tile_size, c = layout.channels;
    EXPECT_EQ(record.size, layout.bytes());
    EXPECT_EQ(record.shape,
              (gpu_ext::DataShape{gpu_ext::DataShape::Order::Nhwc, {dazoduda_test::kWatchedWorlds, t, t, c}}));

    // The frame's flat buffer, as the render world keeps it, and the batch image it was made from.
    using render_toolkit::batch_render::linearization::LinearizedOutputs;
    const auto* linearized = app.render()->world().resource<LinearizedOutputs>();
    ASSERT_NE(linearized, nullptr);
    ASSERT_EQ(linearized->outputs.count(0), 1u);
    EXPECT_EQ(linearized->outputs.at(0).data, exported);
    const auto& image =
        app.render()->world().resource<render_toolkit::app::RenderedViews>()->images.at(outputs.outputs[0].camera);
    float worst = 0.0f;
    for (uint32_t k = 0; k < dazoduda_test::kWatchedWorlds; ++k) {
        for (uint32_t y = 0; y < t; ++y) {
            for (uint32_t x = 0; x < t; ++x) {
                const auto px = image.pixel((k % 2) * t + x, (k / 2) * t + y);
                for (uint32_t ch = 0; ch < c; ++ch) {
                    const float stored = exported[((k * t + y) * t + x) * c + ch];
                    worst = std::max(worst, std::abs(stored - px[ch] / 255.0f));
                }
            }
        }
    }
    EXPECT_LE(worst, 0.5f / 255.0f) << "each world's block is its tile of the batch image";

    const auto row_of = [&](float z) { return dazoduda_test::watched_box_row(t, z); };
    const auto at = [&](uint32_t world, uint32_t row) { return &exported[((world * t + row) * t + t / 2) * c]; };
    for (uint32_t w = 0; w < dazoduda_test::kWatchedWorlds; ++w) {
        SCOPED_TRACE(w);
        const bool resting = w == dazoduda_test::kRestingWorld;
        EXPECT_TRUE(red(at(w, row_of(resting ? 1.0f : 0.1f))));
        EXPECT_FALSE(red(at(w, row_of(resting ? 0.1f : 1.0f))));
    }
}

// A depth camera's export holds each world's distances: the box's front face
// 2.9 m away where that world has its box, the same values the render world keeps.
TEST(BufferExport, ADepthCamerasExportedBufferHoldsEachWorldsDistances) {
    velor_app::App app{true};
    ASSERT_NO_FATAL_FAILURE(run_exported_boxes(app, BatchOutputMode::LinearUnnormalizedDepth));
    std::vector<float> exported;
    ASSERT_NO_FATAL_FAILURE(read_export(app, exported));
    const velor_pbr::outputs::BatchOutputLayout layout = app.world().resource<BatchRenderOutputs>()->outputs[0].layout;
    ASSERT_EQ(layout.channels, 1u);
    ASSERT_EQ(exported.size(), layout.elements());
    using render_toolkit::batch_render::linearization::LinearizedOutputs;
    const auto* linearized = app.render()->world().resource<LinearizedOutputs>();
    ASSERT_NE(linearized, nullptr);
    ASSERT_EQ(linearized->outputs.count(0), 1u);
    EXPECT_EQ(linearized->outputs.at(0).data, exported);
    const uint32_t t = layout.tile_size;
    for (uint32_t w = 0; w < dazoduda_test::kWatchedWorlds; ++w) {
        SCOPED_TRACE(w);
        const uint32_t row = dazoduda_test::watched_box_row(t, w == dazoduda_test::kRestingWorld ? 1.0f : 0.1f);
        EXPECT_NEAR(exported[(w * t + row) * t + t / 2], 2.9f, 0.02f);
    }
}

}  // namespace
