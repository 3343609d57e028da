// GPU buffer export of the viewer's batch (needs a Vulkan device with
// exportable memory; lavapipe on CI): with batch rendering and buffer export
// on, a four-world scene's camera batch is exported as one buffer, imported
// by a second device as other GPU code would. A request (SyncRequest, made
// in the main world's update) copies the frame's flat buffer of an output
// into it; BufferIsReady on the request entity, a later frame, says the copy
// is done.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "device_buffers.hpp"
#include "gpu_ext/extension/plugin.hpp"
#include "gpu_ext/extension/raw_vulkan.hpp"
#include "image_support.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/app/storage_buffers.hpp"
#include "render_toolkit/batch_render/linearization.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/render_utils/export.hpp"
#include "velor_app/asset/assets.hpp"
#include "support.hpp"
#include "watched_box.hpp"

namespace {

using namespace std::chrono_literals;
using namespace render_toolkit::batch_render::types;
using namespace render_toolkit::render_utils::export_;
using namespace render_toolkit::batch_render::linearization;

bool red(const float* px) { return px[0] > 0.3f && px[0] > 2 * px[1] && px[0] > 2 * px[2]; }

// What the observer saw when an answer arrived.
struct Answer {
    int frame = 0;
    SyncEntity sync;
    bool marked = false;        // the entity carried PendingCleanupEntity
    std::vector<float> buffer;  // the exported buffer's contents then
};

class BufferExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app_, true, true));
        app_.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
        dazoduda_test::add_sun(app_.world());
        ASSERT_NO_FATAL_FAILURE(dazoduda_test::spawn_watched_boxes(app_.world()));
        for (const velor_app::Entity e : app_.world().with<BatchableCamera>()) {
            app_.world().get_mut<BatchableCamera>(e)->mode = mode();
        }
        // Requests come after the pre-update, as a capture command makes them.
        app_.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "test::request", [this](auto& c) {
            for (const uint64_t index : asked_) {
                const velor_app::Entity entity = c.world.spawn();
                requested_.push_back(entity);
                c.world.template resource_mut<SyncRequest>()->request(entity, index);
            }
            asked_.clear();
        });
        app_.world().add_observer<BufferIsReady>([this](velor_app::World& w, const BufferIsReady& e, auto target) {
            ASSERT_EQ(target, std::optional(e.sync.entity));
            answers_.push_back({frame_, e.sync, w.has<PendingCleanupEntity>(e.sync.entity), exported()});
        });
        // The export is built with the batch, in the first frames.
        const auto built = [&] {
            const auto* status = app_.world().resource<gpu_ext::ExportStatus>();
            return status != nullptr && (status->ready() != nullptr || status->failed() != nullptr);
        };
        while (frame_ < 20 && !built()) run(1);
        const auto* status = app_.world().resource<gpu_ext::ExportStatus>();
        ASSERT_NE(status, nullptr);
        ASSERT_EQ(status->failed(), nullptr) << status->failed()->text();
        ASSERT_NE(status->ready(), nullptr);
        auto records = status->ready()->get_all_buffers();
        ASSERT_TRUE(records) << records.error().debug();
        ASSERT_EQ(records->size(), 1u) << "one buffer per camera";
        layout_ = app_.world().resource<BatchRenderOutputs>()->outputs[0].layout;
        record_ = (*records)[0];
        auto importer = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
        ASSERT_TRUE(importer) << importer.error();
        importer_ = std::move(*importer);
        auto imported =
            velor_gpu::ImportedBuffer::import(*importer_, static_cast<int>(record_.handle->raw()), record_.size);
        ASSERT_TRUE(imported) << imported.error();
        record_.handle->mark_ownership_transferred();
        imported_.emplace(std::move(*imported));
    }

    // What the scene cameras draw into the batch.
    virtual BatchOutputMode mode() const { return BatchableCamera{}.mode; }

    void run(int frames) {
        for (int i = 0; i < frames; ++i, ++frame_) app_.update();
    }
    // Makes the requests in the next frame's update and runs it.
    void request(std::vector<uint64_t> indices) {
        asked_ = std::move(indices);
        requested_.clear();
        run(1);
    }
    // Runs frames until `count` answers in all arrived (at most ten).
    void await(size_t count) {
        for (int i = 0; i < 10 && answers_.size() < count; ++i) run(1);
        ASSERT_EQ(answers_.size(), count);
    }
    std::vector<float> exported() const {
        if (!imported_) return {};
        std::vector<float> values(layout_.elements());
        std::memcpy(values.data(), imported_->bytes().data(), record_.size);
        return values;
    }
    // Output 0's storage buffer as the device holds it after the last frame.
    std::vector<float> linearized() {
        const velor_app::World& render = app_.render()->world();
        const auto& storage = *render.resource<ComputeStorageBuffer>()->buffers.at(0).buffer;
        return render_toolkit::testing::device_values<float>(
            *render.resource<gpu_ext::extension::RenderDevice>()->device, storage, layout_.elements());
    }

    velor_app::App app_{true};
    velor_pbr::outputs::BatchOutputLayout layout_;
    gpu_ext::ExportedBuffer record_;
    std::unique_ptr<velor_gpu::Device> importer_;
    std::optional<velor_gpu::ImportedBuffer> imported_;
    std::vector<uint64_t> asked_;
    std::vector<velor_app::Entity> requested_;
    std::vector<Answer> answers_;
    int frame_ = 0;
};

TEST_F(BufferExport, ARequestIsAnsweredOnItsEntityInALaterFrameWithEachWorldsImageOfItsFrame) {
    run(100 - frame_);  // 1 s: the simulated boxes lie on the floor
    const int asked_in = frame_;
    request({0});
    const std::vector<float> frame_data = linearized();
    const auto& outputs = *app_.world().resource<BatchRenderOutputs>();
    const velor_pbr::RenderedImage image =
        app_.render()->world().resource<render_toolkit::app::RenderedViews>()->images.at(outputs.outputs[0].camera);
    ASSERT_NO_FATAL_FAILURE(await(1));
    const Answer& answer = answers_[0];
    EXPECT_GT(answer.frame, asked_in);
    EXPECT_EQ(answer.sync, (SyncEntity{requested_[0], 0}));
    EXPECT_TRUE(answer.marked);
    ASSERT_EQ(answer.buffer, frame_data) << "the flat buffer of the request's frame";

    const uint32_t t = layout_.tile_size, c = layout_.channels;
    EXPECT_EQ(record_.size, layout_.bytes());
    EXPECT_EQ(record_.shape,
              (gpu_ext::DataShape{gpu_ext::DataShape::Order::Nhwc, {dazoduda_test::kWatchedWorlds, t, t, c}}));
    const std::vector<float>& exported = answer.buffer;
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

TEST_F(BufferExport, TheRequestEntityIsDespawnedInTheFrameAfterItsAnswer) {
    request({0});
    ASSERT_NO_FATAL_FAILURE(await(1));
    const velor_app::Entity entity = requested_[0];
    EXPECT_TRUE(app_.world().alive(entity)) << "still there in the frame of its answer";
    run(1);
    EXPECT_FALSE(app_.world().alive(entity));
    EXPECT_FALSE(app_.world().resource<SyncRequest>()->pending);
    run(3);
    EXPECT_EQ(answers_.size(), 1u) << "answered once";
}

TEST_F(BufferExport, TheRequestsOfOneFrameAreAnsweredTogetherInRequestOrder) {
    run(10);  // the boxes are falling: every frame's images differ
    request({7, 0, 0});
    const std::vector<float> frame_data = linearized();
    ASSERT_NO_FATAL_FAILURE(await(3));
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers_[i].frame, answers_[0].frame);
        EXPECT_EQ(answers_[i].sync, (SyncEntity{requested_[i], i == 0 ? 7u : 0u}));
    }
    EXPECT_EQ(answers_[0].buffer, frame_data);
}

TEST_F(BufferExport, AnIndexWithoutABufferIsAnsweredButCopiesNothing) {
    run(10);
    request({0});
    ASSERT_NO_FATAL_FAILURE(await(1));
    const std::vector<float> copied = answers_[0].buffer;
    run(10);  // the boxes have moved on since
    request({1});
    const std::vector<float> frame_data = linearized();
    ASSERT_NE(frame_data, copied) << "the scene must change for the check to mean anything";
    ASSERT_NO_FATAL_FAILURE(await(2));
    EXPECT_EQ(answers_[1].sync, (SyncEntity{requested_[0], 1}));
    EXPECT_EQ(answers_[1].buffer, copied) << "the exported buffer holds the earlier copy";
}

// With CpuReadBack on, each frame goes to the read-back buffer the main world
// names, where the CPU reads it, and a request exports that frame.
TEST_F(BufferExport, WithCpuReadBackTheCpuReadsEachFrameAndARequestExportsIt) {
    auto& world = app_.world();
    auto& assets = *world.resource_mut<velor_app::asset::Assets<render_toolkit::app::ShaderStorageBuffer>>();
    const auto handle = assets.add({std::vector<std::byte>(layout_.bytes())});
    world.insert_resource(ComputeReadbackBuffers{{handle}});
    world.resource_mut<CpuReadBack>()->enabled = true;
    run(10);  // the boxes are falling: every frame's images differ
    const std::vector<float> before = linearized();
    request({0});
    const auto read_back =
        app_.render()->world().resource<render_toolkit::app::GpuStorageBuffers>()->find(handle.id());
    ASSERT_NE(read_back, nullptr);
    const auto seen = [&] {
        std::vector<float> values(layout_.elements());
        std::memcpy(values.data(), read_back->data(), layout_.bytes());
        return values;
    };
    const std::vector<float> frame_data = seen();
    ASSERT_NE(frame_data, before) << "the scene must change for the check to mean anything";
    ASSERT_EQ(linearized(), before) << "the storage buffer is left alone";
    ASSERT_NO_FATAL_FAILURE(await(1));
    EXPECT_EQ(answers_[0].buffer, frame_data) << "the export holds the frame the CPU read";

    run(100 - frame_);  // 1 s: the simulated boxes lie on the floor
    const std::vector<float> resting = seen();
    const uint32_t t = layout_.tile_size, c = layout_.channels;
    for (uint32_t w = 0; w < dazoduda_test::kWatchedWorlds; ++w) {
        SCOPED_TRACE(w);
        const uint32_t row = dazoduda_test::watched_box_row(t, w == dazoduda_test::kRestingWorld ? 1.0f : 0.1f);
        EXPECT_TRUE(red(&resting[((w * t + row) * t + t / 2) * c]));
    }
}

// A depth camera's export holds each world's distances: the box's front face
// 2.9 m away where that world has its box, the values the render world kept.
class DepthBufferExport : public BufferExport {
protected:
    BatchOutputMode mode() const override { return BatchOutputMode::LinearUnnormalizedDepth; }
};

TEST_F(DepthBufferExport, ARequestedDepthExportHoldsEachWorldsDistances) {
    run(100 - frame_);  // 1 s: the simulated boxes lie on the floor
    ASSERT_EQ(layout_.channels, 1u);
    request({0});
    const std::vector<float> frame_data = linearized();
    ASSERT_NO_FATAL_FAILURE(await(1));
    const std::vector<float>& exported = answers_[0].buffer;
    ASSERT_EQ(exported, frame_data);
    const uint32_t t = layout_.tile_size;
    for (uint32_t w = 0; w < dazoduda_test::kWatchedWorlds; ++w) {
        SCOPED_TRACE(w);
        const uint32_t row = dazoduda_test::watched_box_row(t, w == dazoduda_test::kRestingWorld ? 1.0f : 0.1f);
        EXPECT_NEAR(exported[(w * t + row) * t + t / 2], 2.9f, 0.02f);
    }
}

}  // namespace
