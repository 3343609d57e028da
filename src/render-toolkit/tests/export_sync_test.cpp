// Export copies asked for by the main side and answered once the device has
// done them, read through a second device as other GPU code would. They need
// a Vulkan device (lavapipe on CI) and fail without one.
#include "render_toolkit/render_utils/export_sync.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace render_toolkit::render_utils {
namespace {

// The sizes come from a grid of 3 by 3 square images. For 640x480 the square is 480, so a side is
// 3 * 480 = 1440 pixels, and four channels of 4 bytes give 1440 * 1440 * 16 = 33,177,600 bytes.
// Ids have one channel: 192 * 192 * 4 = 147,456. The batch is the 7 passed in, not the 9 squares
// of the grid.
TEST(ExportDescriptors, OneWholeFlatBufferPerOutputShapedAsTheWorldsImages) {
    // Limits filled in by hand let this test run without a device; both layouts fit well inside
    // them.
    VkPhysicalDeviceLimits limits{};
    limits.maxImageDimension2D = 16384;
    limits.maxStorageBufferRange = 1u << 30;
    using velor_pbr::outputs::BatchOutputMode;
    const auto colour = velor_pbr::outputs::batch_output_layout(640, 480, 3, BatchOutputMode::RgbDepth, limits);
    const auto ids = velor_pbr::outputs::batch_output_layout(64, 64, 3, BatchOutputMode::Segmentation, limits);
    ASSERT_TRUE(colour && ids);
    const velor_pbr::outputs::BatchOutputLayout layouts[] = {*colour, *ids};
    const auto descriptors = export_descriptors(layouts, 7);
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[0].size, 4ull * 1440 * 1440 * 4);
    EXPECT_EQ(descriptors[0].batch, 7u);
    EXPECT_EQ(descriptors[0].width, 480u);
    EXPECT_EQ(descriptors[0].height, 480u);
    EXPECT_EQ(descriptors[0].channels, 4u);
    EXPECT_EQ(descriptors[1].size, 192ull * 192 * 4);
    EXPECT_EQ(descriptors[1].channels, 1u);
}

// Three filled source buffers, three export buffers and the sync object between them, made anew
// for each test.
class ExportSyncTest : public ::testing::Test {
protected:
    // 64 values of 4 bytes, the same for floats and ids, which matches the 8x8 one-channel
    // descriptors in SetUp().
    static constexpr uint64_t kBytes = 64 * 4;

    void SetUp() override {
        auto device = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
        ASSERT_TRUE(device) << device.error();
        device_ = std::move(*device);
        auto sync = ExportSync::create(*device_);
        ASSERT_TRUE(sync) << sync.error();
        sync_ = std::move(*sync);
        // Output 0 holds floats 0.5 i, output 1 the ids i + 2^24 - 32.
        constexpr VkBufferUsageFlags kUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        depth_ = velor_gpu::Buffer(*device_, kBytes, kUsage, true);
        ids_ = velor_gpu::Buffer(*device_, kBytes, kUsage, true);
        more_ids_ = velor_gpu::Buffer(*device_, kBytes, kUsage, true);
        std::vector<float> depth(64);
        std::vector<uint32_t> ids(64);
        std::vector<uint32_t> more_ids(64);
        for (uint32_t i = 0; i < 64; ++i) {
            depth[i] = 0.5f * static_cast<float>(i);
            // The ids run from 16,777,184 to 16,777,247, across 2^24, where a float stops holding
            // every integer: 2^24 + 1 becomes 2^24.
            ids[i] = i + (1u << 24) - 32;
            more_ids[i] = 1000 + i;
        }
        depth_.write(0, std::as_bytes(std::span(depth)));
        ids_.write(0, std::as_bytes(std::span(ids)));
        more_ids_.write(0, std::as_bytes(std::span(more_ids)));
        const velor_gpu::ExportBufferDescriptor entries[] = {
            {kBytes, 1, 8, 8, 1}, {kBytes, 1, 8, 8, 1}, {kBytes, 1, 8, 8, 1}};
        auto exported = velor_gpu::export_buffers(*device_, entries);
        ASSERT_TRUE(exported) << exported.error();
        export_ = std::move(*exported);
    }
    void TearDown() override {
        // What was made from the device is released before the device itself.
        sync_.reset();
        export_ = {};
        depth_ = {};
        ids_ = {};
        more_ids_ = {};
        device_.reset();
    }

    // One frame in the application's order; the device finishes its work
    // before the next frame when wait is set.
    std::vector<SyncEntity> frame(const std::vector<SyncEntity>& requests, bool wait = true) {
        // The reset comes before the new requests, because it empties the main list and would drop
        // them.
        removed_ = sync_->reset_sync_request();
        // Collects what the previous frame's poll found finished, which is why an answer comes a
        // frame after its request.
        std::vector<SyncEntity> ready = sync_->main_world_sync_from_render_world();
        for (const SyncEntity& r : requests) sync_->request(r.entity, r.index);
        sync_->extract();
        // The flag marks integer outputs, whose values are converted to floats on the way; depth
        // is copied as it is.
        const StorageOutput storage[] = {{&depth_, false}, {&ids_, true}, {&more_ids_, true}};
        const velor_gpu::ExportBuffer* exports[] = {&export_.buffers[0], &export_.buffers[1], &export_.buffers[2]};
        sync_->copy_to_export(storage, exports);
        sync_->render_world_sync_to_main_world();
        // With the device idle, the poll that follows finds this frame's submission done, so the
        // next frame's answers do not depend on timing.
        if (wait) vkDeviceWaitIdle(device_->handle());
        sync_->manual_poll();
        return ready;
    }

    std::vector<float> exported_floats(size_t k) {
        auto second = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
        EXPECT_TRUE(second) << second.error();
        const auto& record = export_.exported[k];
        auto imported = velor_gpu::ImportedBuffer::import(**second, static_cast<int>(record.handle->raw()), kBytes);
        EXPECT_TRUE(imported) << imported.error();
        // A successful import of a file descriptor takes it over, so the handle must not close it
        // as well. Each output can therefore be read only once in a test.
        record.handle->mark_ownership_transferred();
        std::vector<float> values(kBytes / 4);
        std::memcpy(values.data(), imported->bytes().data(), kBytes);
        return values;
    }

    std::unique_ptr<velor_gpu::Device> device_;
    std::unique_ptr<ExportSync> sync_;
    velor_gpu::Buffer depth_;
    velor_gpu::Buffer ids_;
    velor_gpu::Buffer more_ids_;
    velor_gpu::Export export_;
    std::vector<uint64_t> removed_;
};

// The indices are asked for as 1, 0, 2, so an answer sorted by index would fail. The first frame
// asks, the second answers, and the third reports the entities as removed.
TEST_F(ExportSyncTest, RequestsOfAFrameAreCopiedAndAnsweredTogetherInRequestOrderAFrameLater) {
    EXPECT_TRUE(frame({{11, 1}, {12, 0}, {13, 2}}).empty()) << "nothing in the frame of the requests";
    EXPECT_TRUE(removed_.empty());
    const auto ready = frame({});
    EXPECT_EQ(ready, (std::vector<SyncEntity>{{11, 1}, {12, 0}, {13, 2}}));
    frame({});
    EXPECT_EQ(removed_, (std::vector<uint64_t>{11, 12, 13})) << "answered entities go at the next frame's start";

    const auto depth = exported_floats(0);
    const auto ids = exported_floats(1);
    const auto more_ids = exported_floats(2);
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(depth[i], 0.5f * static_cast<float>(i)) << i;
        ASSERT_EQ(ids[i], static_cast<float>(i + (1u << 24) - 32)) << "ids as floats, exact below 2^24";
        // Two conversions in one submission: each from its own buffer.
        ASSERT_EQ(more_ids[i], static_cast<float>(1000 + i)) << i;
    }
}

// Only outputs 0 to 2 exist, so index 5 has nothing to copy, yet its requester still gets an
// answer instead of waiting for good. The empty frames after it show that the answer is not
// repeated.
TEST_F(ExportSyncTest, AnIndexWithoutABufferIsAnsweredAndNoRequestsMeanNoAnswers) {
    frame({{21, 5}});
    EXPECT_EQ(frame({}), (std::vector<SyncEntity>{{21, 5}}));
    EXPECT_TRUE(frame({}).empty());
    EXPECT_TRUE(frame({}).empty());
}

// Runs the steps by hand, without copy_to_export(), to reset the main list between extract() and
// the answer. pending() follows the main list alone.
TEST_F(ExportSyncTest, ARequestLeavesTheMainListAtTheNextFrameStartWhileItsAnswerStillComes) {
    sync_->request(31, 0);
    EXPECT_TRUE(sync_->pending());
    sync_->extract();
    sync_->reset_sync_request();
    EXPECT_FALSE(sync_->pending());
    // The render side took the request before the reset: it is answered.
    sync_->render_world_sync_to_main_world();
    vkDeviceWaitIdle(device_->handle());
    sync_->manual_poll();
    EXPECT_EQ(sync_->main_world_sync_from_render_world(), (std::vector<SyncEntity>{{31, 0}}));
}

}  // namespace
}  // namespace render_toolkit::render_utils
