// GPU cases: they need a Vulkan device (lavapipe on CI) and fail without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "velor_gpu/device.hpp"
#include "velor_gpu/fenced_submissions.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_gpu {
namespace {

// A submission held on the device by an event the host sets, one behind it
// without commands: neither completes while the first is held, then both
// complete in submission order, each once, the first having seen its
// commands' result in the buffer it kept.
TEST(FencedSubmissions, CompletionsRunOnceTheirFencesSignalOldestFirst) {
    auto device = Device::create();
    ASSERT_TRUE(device) << device.error();
    const VkDevice vk = (*device)->handle();
    const VkEventCreateInfo event_info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    VkEvent held = VK_NULL_HANDLE;
    check(vkCreateEvent(vk, &event_info, nullptr, &held), "vkCreateEvent");

    std::string heard;
    int begun = 0;
    {
        FencedSubmissions submissions(**device, [&] { ++begun; });
        const VkCommandBuffer commands = submissions.recording();
        EXPECT_EQ(submissions.recording(), commands) << "one command buffer a submission";
        vkCmdWaitEvents(commands, 1, &held, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, nullptr, 0,
                        nullptr, 0, nullptr);
        Buffer& filled =
            submissions.keep(Buffer(**device, 4 * sizeof(uint32_t), VK_BUFFER_USAGE_TRANSFER_DST_BIT, true));
        vkCmdFillBuffer(commands, filled.handle(), 0, VK_WHOLE_SIZE, 7u);
        VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                             nullptr, 0, nullptr);
        const auto* values = static_cast<const uint32_t*>(filled.data());
        submissions.submit([&heard, values] {
            heard += "held";
            for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], 7u) << i;
        });
        EXPECT_EQ(submissions.kept(), 0u) << "the next submission starts with nothing kept";
        submissions.submit([&heard] { heard += " empty"; });
        EXPECT_EQ(begun, 2) << "each submission's recording begins once";

        submissions.poll();
        EXPECT_EQ(heard, "") << "still in flight behind the event";
        check(vkSetEvent(vk, held), "vkSetEvent");
        vkDeviceWaitIdle(vk);
        submissions.poll();
        EXPECT_EQ(heard, "held empty");
        submissions.poll();
        EXPECT_EQ(heard, "held empty") << "a completion runs once";

        // Left in flight: the destructor waits for it and runs no completion.
        submissions.submit([&heard] { heard += " late"; });
    }
    EXPECT_EQ(heard, "held empty");
    vkDestroyEvent(vk, held, nullptr);
}

}  // namespace
}  // namespace velor_gpu
