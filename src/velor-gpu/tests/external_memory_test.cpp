// Buffers exported as file descriptors and imported into a second device
// of the same driver. They need a Vulkan device with
// VK_KHR_external_memory_fd (lavapipe on CI) and fail without one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "support/open_descriptors.hpp"
#include "velor_gpu/external_memory.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_gpu {
namespace {

using velor_gpu::test::open_descriptors;

// Gives each test its own device with external memory switched on. A failed assertion in SetUp
// makes GoogleTest skip the test body, so the tests use device_ without checking it.
class ExternalMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto device = Device::create(DeviceOptions{.external_memory = true});
        ASSERT_TRUE(device) << device.error();
        device_ = std::move(*device);
    }
    // Outlives the locals of a test body, so exported buffers are gone before their device is.
    std::unique_ptr<Device> device_;
};

TEST_F(ExternalMemoryTest, ASecondDeviceReadsTheBytesCopiedIntoAnExportedBuffer) {
    // An entry lists bytes, batch, width, height and channels, while the shape checked below puts
    // height before width. The first is 8 * 480 * 640 * 4 floats of 4 bytes, 39321600 bytes; the
    // second holds 16 floats in 64.
    const ExportBufferDescriptor entries[] = {{8 * 480 * 640 * 4 * 4, 8, 640, 480, 4}, {64, 1, 4, 4, 1}};
    auto exported = export_buffers(*device_, entries);
    ASSERT_TRUE(exported) << exported.error();
    auto records = exported->get_all_buffers();
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].shape, (DataShape{DataShape::Order::Nhwc, {8, 480, 640, 4}}));
    EXPECT_EQ((*records)[0].size, 8ull * 480 * 640 * 4 * 4);
    EXPECT_EQ((*records)[0].platform, Platform::Linux);
    EXPECT_EQ((*records)[1].handle, exported->exported[1].handle) << "records share their handles";

    // Floats 0, 1, 2, ... copied on the exporting device into the second buffer.
    std::vector<float> values(16);
    // Runs from 0 to 7.5 in steps of 0.5.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.5f;
    Buffer staging(*device_, 64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    staging.write(0, std::as_bytes(std::span(values)));
    device_->submit_and_wait([&](VkCommandBuffer commands) {
        const VkBufferCopy region{0, 0, 64};
        vkCmdCopyBuffer(commands, staging.handle(), exported->buffers[1].handle(), 1, &region);
    });

    auto second = Device::create(DeviceOptions{.external_memory = true});
    ASSERT_TRUE(second) << second.error();
    const ExportedBuffer& shared = (*records)[1];
    auto imported = ImportedBuffer::import(**second, static_cast<int>(shared.handle->raw()), shared.size);
    ASSERT_TRUE(imported) << imported.error();
    // A successful import takes over the descriptor, so the handle must no longer close it.
    // Marking comes after the check because a failed import leaves the descriptor with the handle.
    // The mark reaches the export too, as both share one handle.
    shared.handle->mark_ownership_transferred();
    std::vector<float> seen(16);
    std::memcpy(seen.data(), imported->bytes().data(), 64);
    EXPECT_EQ(seen, values);
}

TEST_F(ExternalMemoryTest, AnEmptyRequestIsReadyWithNothingToHand) {
    // Exporting nothing succeeds; the error comes only when the records are asked for.
    auto exported = export_buffers(*device_, {});
    ASSERT_TRUE(exported) << exported.error();
    const auto records = exported->get_all_buffers();
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error(), "the export holds no buffers");
}

TEST_F(ExternalMemoryTest, AFailingEntryClosesTheDescriptorsAlreadyExported) {
    // Counted after SetUp, so descriptors the device opened on creation are already included.
    const size_t before = open_descriptors();
    const ExportBufferDescriptor entries[] = {{256, 1, 8, 8, 1}, {256, 1, 8, 8, 1}, {0, 1, 8, 8, 1}, {256, 1, 8, 8, 1},
                                              {256, 1, 8, 8, 1}};
    // The third entry asks for 0 bytes, after two have been exported. The result is still alive
    // when the descriptors are counted again, so the failing call itself must have closed those
    // two.
    const auto exported = export_buffers(*device_, entries);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "failed to create vulkan buffer for descriptor: a buffer of 0 bytes");
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ExternalMemoryTest, ATransferredHandleIsNeverClosed) {
    const ExportBufferDescriptor entry{256, 1, 8, 8, 1};
    int fd = -1;
    {
        auto exported = export_buffers(*device_, std::span(&entry, 1));
        ASSERT_TRUE(exported) << exported.error();
        fd = static_cast<int>(exported->exported[0].handle->raw());
        // Without this the handle would close the descriptor at the end of the scope, and the
        // close below would return -1.
        exported->exported[0].handle->mark_ownership_transferred();
    }
    // Still open: the taker closes it.
    EXPECT_EQ(::close(fd), 0);
}

// Uses no fixture, since the fixture's device has the extension enabled.
TEST(ExternalMemory, ADeviceWithoutTheExtensionRefusesToExport) {
    auto device = Device::create();
    ASSERT_TRUE(device) << device.error();
    const ExportBufferDescriptor entry{256, 1, 8, 8, 1};
    const auto exported = export_buffers(**device, std::span(&entry, 1));
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(),
              "failed to acquire raw vulkan device: the device was made without VK_KHR_external_memory_fd");
}

}  // namespace
}  // namespace velor_gpu
