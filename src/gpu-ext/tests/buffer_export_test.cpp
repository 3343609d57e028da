// The export's plug-in in an app with a render world, on a device with
// exportable memory (lavapipe on CI): what the main world sees after a
// request, what a failing request leaves, the one-time release, and who
// closes a handle. The viewer's batch export is checked in dazoduda's tests.
#include "gpu_ext/extension/plugin.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "support/log_capture.hpp"
#include "support/open_descriptors.hpp"
#include "velor_gpu/resources.hpp"

namespace gpu_ext::extension {
namespace {

using velor_gpu::test::open_descriptors;

// F_GETFD only reads the descriptor's flags, so the probe changes nothing; it fails when the
// number is not open.
bool is_open(int64_t fd) { return fcntl(static_cast<int>(fd), F_GETFD) != -1; }

// Gives each test a fresh app with a render world, a device and the plug-in. Tests act through the
// main world and look into the render world only to check GpuData and the shared handles.
class BufferExportTest : public ::testing::Test {
protected:
    void SetUp() override { start(velor_gpu::DeviceOptions{.external_memory = true}); }

    // Calling it again replaces the app, which lets a test swap the device that SetUp made for one
    // with other options.
    void start(const velor_gpu::DeviceOptions& options) {
        auto device = velor_gpu::Device::create(options);
        ASSERT_TRUE(device) << device.error();
        app_ = std::make_unique<velor_app::App>(true);
        // The build system reads RenderDevice from the render world, so it has to be there before
        // the first update with a request.
        app_->render()->world().insert_resource(RenderDevice{std::move(*device)});
        app_->add_plugin(std::make_unique<BufferExportPlugin>());
    }
    // The request, built in the render world this frame and seen in the main world the next.
    const ExportStatus& request(std::vector<ExportBufferDescriptor> entries) {
        BuildExportedBufferCmd{{std::move(entries)}}.apply(app_->world());
        app_->update();
        app_->update();
        // Refers to the main world's resource, which the next copied status replaces; a test that
        // updates again looks it up afresh.
        return *app_->world().resource<ExportStatus>();
    }
    velor_app::World& render() { return app_->render()->world(); }
    const GpuData* gpu_data() { return render().resource<GpuData>(); }

    std::unique_ptr<velor_app::App> app_;
};

TEST_F(BufferExportTest, AReadyExportSharesItsHandlesAndItsBuffersReachTheImporter) {
    // The first size is 8 images of 640 by 480 with 4 channels of 4 bytes, 39321600 bytes; the
    // second is 4 by 4 floats, 64 bytes.
    const ExportStatus& status = request({{8ull * 480 * 640 * 4 * 4, 8, 640, 480, 4}, {64, 1, 4, 4, 1}});
    ASSERT_NE(status.ready(), nullptr);
    auto records = status.ready()->get_all_buffers();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    // An entry gives width before height, the shape height before width: 640, 480 turns into 480,
    // 640.
    EXPECT_EQ((*records)[0].shape, (DataShape{DataShape::Order::Nhwc, {8, 480, 640, 4}}));
    EXPECT_EQ((*records)[1].size, 64u);
    const ExportStatus& rendered = *render().resource<ExportStatus>();
    EXPECT_EQ((*records)[1].handle, rendered.ready()->buffers[1].handle) << "both worlds share one handle";

    // What render-world code copies into GpuData's buffer i is what the importer of handle i reads.
    ASSERT_NE(gpu_data(), nullptr);
    ASSERT_EQ(gpu_data()->buffers.size(), 2u);
    const std::shared_ptr<velor_gpu::Device> device = render().resource<RenderDevice>()->device;
    // 16 floats of 4 bytes fill the 64-byte buffer exactly, with distinct values from 0 to 3.75,
    // so a shifted or partial copy would show.
    std::vector<float> values(16);
    for (size_t i = 0; i < values.size(); ++i) values[i] = 0.25f * static_cast<float>(i);
    velor_gpu::Buffer staging(*device, 64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    staging.write(0, std::as_bytes(std::span(values)));
    // The copy has to be finished before the other device reads the memory, hence the wait.
    device->submit_and_wait([&](VkCommandBuffer commands) {
        const VkBufferCopy region{0, 0, 64};
        vkCmdCopyBuffer(commands, staging.handle(), gpu_data()->buffers[1]->handle(), 1, &region);
    });
    // A second device plays the importer, so the data can reach it only through the exported
    // descriptor.
    auto importer = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    ASSERT_TRUE(importer) << importer.error();
    auto imported = velor_gpu::ImportedBuffer::import(**importer, static_cast<int>((*records)[1].handle->raw()), 64);
    // A successful import makes Vulkan the owner of the descriptor. The handle is marked only
    // after this check; unmarked, it would close the same descriptor again when its last holder
    // goes.
    ASSERT_TRUE(imported) << imported.error();
    (*records)[1].handle->mark_ownership_transferred();
    std::vector<float> seen(16);
    std::memcpy(seen.data(), imported->bytes().data(), 64);
    EXPECT_EQ(seen, values);
}

// With no entries the build has nothing that can fail: the status is Ready with an empty list,
// GpuData is inserted without buffers, and Empty comes only from reading the records.
TEST_F(BufferExportTest, AnEmptyRequestIsReadyWithNothingToHand) {
    const ExportStatus& status = request({});
    ASSERT_NE(status.ready(), nullptr);
    const auto records = status.ready()->get_all_buffers();
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error().debug(), "Empty");
    ASSERT_NE(gpu_data(), nullptr);
    EXPECT_TRUE(gpu_data()->buffers.empty());
}

TEST_F(BufferExportTest, AFailingEntryLeavesNoBuffersAndClosesEveryDescriptorOfTheRequest) {
    // Counted after SetUp, so descriptors the device itself holds are part of the baseline.
    const size_t before = open_descriptors();
    ASSERT_NE(request({{256, 1, 8, 8, 1}}).ready(), nullptr);
    ASSERT_EQ(gpu_data()->buffers.size(), 1u);
    // Keeps the number, not the handle: a shared handle held here would keep the descriptor open
    // and spoil the checks at the end.
    const int64_t earlier = app_->world().resource<ExportStatus>()->ready()->buffers[0].handle->raw();
    velor_log_test::LogCapture log(std::string(kLogTarget), velor_log::Level::Error);
    // Vulkan allows no buffer of size 0, so entry 2 fails when entries 0 and 1 already have
    // descriptors to close.
    const ExportStatus& status =
        request({{256, 1, 8, 8, 1}, {256, 1, 8, 8, 1}, {0, 1, 8, 8, 1}, {256, 1, 8, 8, 1}, {256, 1, 8, 8, 1}});
    ASSERT_NE(status.failed(), nullptr);
    EXPECT_EQ(*status.failed(),
              (ExportBuildError{ExportBuildError::Kind::CreateBuffer, "vulkan buffer creation failed."}));
    EXPECT_EQ(status.failed()->text(), "failed to create vulkan buffer for descriptor: vulkan buffer creation failed.");
    if (log.active()) {
        const std::vector<std::string> records = log.messages();
        // One record comes from the failed step, the other from the build system after it.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_NE(records[0].find("entry 2"), std::string::npos) << records[0];
        EXPECT_NE(records[0].find("VulkanBufferCreate"), std::string::npos) << records[0];
        EXPECT_EQ(records[1], "Error in [build_export_gpu_resources]: cannot export buffer.");
    }
    // The resource outlives the failure because a build clears the previous GpuData in place and
    // inserts a new one only on success.
    ASSERT_NE(gpu_data(), nullptr);
    EXPECT_TRUE(gpu_data()->buffers.empty()) << "the earlier export's buffers went at the start of the build";
    // The two exported before the failure are closed, and so is the earlier export's once both statuses let go.
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(is_open(earlier));
}

TEST_F(BufferExportTest, TheReleaseRunsOnceAndAHandleTheImporterTookStaysOpen) {
    const ExportStatus& status = request({{256, 1, 8, 8, 1}, {256, 1, 8, 8, 1}});
    ASSERT_NE(status.ready(), nullptr);
    const ExportedBuffer kept = status.ready()->buffers[0];  // a holder outside the export
    const std::shared_ptr<BufferHandle> taken = status.ready()->buffers[1].handle;
    // From here on the handle no longer closes its descriptor, so the test has to do it.
    taken->mark_ownership_transferred();
    const int64_t taken_fd = taken->raw();

    // The first update extracts ClearParam and runs the release; the second copies the emptied
    // status to the main world.
    app_->world().insert_resource(ClearParam{});
    app_->update();
    app_->update();
    ASSERT_NE(app_->world().resource<ExportStatus>()->ready(), nullptr) << "an emptied Ready stays Ready";
    EXPECT_TRUE(app_->world().resource<ExportStatus>()->ready()->buffers.empty());
    EXPECT_EQ(gpu_data(), nullptr);
    EXPECT_TRUE(is_open(kept.handle->raw())) << "its last holder has not let go";
    EXPECT_TRUE(is_open(taken_fd));

    // A new export, then ClearParam again: nothing is released a second time.
    ASSERT_EQ(request({{256, 1, 8, 8, 1}}).ready()->buffers.size(), 1u);
    // The release has already set its flag, so its run condition is false and the new export keeps
    // its one buffer in both worlds.
    app_->world().insert_resource(ClearParam{});
    app_->update();
    app_->update();
    EXPECT_EQ(app_->world().resource<ExportStatus>()->ready()->buffers.size(), 1u);
    ASSERT_NE(gpu_data(), nullptr);
    EXPECT_EQ(gpu_data()->buffers.size(), 1u);
    // A result of 0 also proves that the descriptor was still open; the marked handle does not
    // close it again when the test ends.
    EXPECT_EQ(::close(static_cast<int>(taken_fd)), 0) << "the importer closes what it took";
}

TEST_F(BufferExportTest, ADeviceWithoutExportableMemoryFailsToAcquire) {
    // This device still has its instance, device and adapter, so get_raw succeeds and the failure
    // comes from the device layer's export, reported as the AcquireDevice step.
    start(velor_gpu::DeviceOptions{});
    velor_log_test::LogCapture log(std::string(kLogTarget), velor_log::Level::Error);
    const ExportStatus& status = request({{256, 1, 8, 8, 1}});
    ASSERT_NE(status.failed(), nullptr);
    EXPECT_EQ(status.failed()->text(),
              "failed to acquire raw vulkan device: the device was made without VK_KHR_external_memory_fd");
    if (log.active()) {
        EXPECT_EQ(log.messages(), std::vector<std::string>{"raw access failed in get_raw: the device was made without "
                                                           "VK_KHR_external_memory_fd"})
            << "no buffer was tried";
    }
    // No build has succeeded in this app, so GpuData was never inserted, unlike after a failed
    // rebuild.
    EXPECT_EQ(gpu_data(), nullptr);
}

}  // namespace
}  // namespace gpu_ext::extension
