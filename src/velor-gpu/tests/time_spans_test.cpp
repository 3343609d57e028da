// Debug labels and GPU time spans on the device (lavapipe offers both).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_gpu {
namespace {

// Returns null after noting the failure, so each test asserts on the pointer before using it.
std::unique_ptr<Device> make_device() {
    auto device = Device::create();
    if (!device) ADD_FAILURE() << device.error();
    return device ? std::move(*device) : nullptr;
}

// The size argument covers the buffer to its end, so the time a fill takes grows with the buffer
// passed in.
void fill(VkCommandBuffer commands, const Buffer& buffer, uint32_t value) {
    vkCmdFillBuffer(commands, buffer.handle(), 0, VK_WHOLE_SIZE, value);
}

TEST(TimeSpans, TimeTheirWorkOnlyWhileEnabledAndAddUpByName) {
    auto device = make_device();
    ASSERT_TRUE(device);
    TimeSpans& spans = device->time_spans();
    ASSERT_TRUE(spans.supported()) << "the queue writes timestamps";
    // Large enough, at 64 MiB, for a fill to show up in the timestamps; the host never reads it,
    // hence the false.
    Buffer buffer(*device, 64 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    std::vector<TimeSpan> taken;

    device->submit_and_wait([&](VkCommandBuffer commands) {
        SpanScope off(*device, commands, "off");
        fill(commands, buffer, 1);
    });
    // Taking here also proves that a scope opened while timing is off leaves no entry behind, not
    // even one of zero length.
    spans.take(taken);
    EXPECT_TRUE(taken.empty()) << "spans are off until enabled";

    spans.set_enabled(true);
    for (int submission = 0; submission < 2; ++submission) {
        device->submit_and_wait([&](VkCommandBuffer commands) {
            SpanScope outer(*device, commands, "outer");
            {
                // The braces end this span before the next one of the same name opens, so the two
                // fills are timed one after the other and their times can be added without
                // overlap.
                SpanScope inner(*device, commands, "fill");
                fill(commands, buffer, 2);
            }
            SpanScope again(*device, commands, "fill");
            fill(commands, buffer, 3);
        });
    }
    spans.take(taken);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].name, "outer");
    EXPECT_EQ(taken[1].name, "fill");
    EXPECT_GT(taken[1].milliseconds, 0.0);
    // Holds for the sums because it holds in each submission: both fill spans begin and end inside
    // the outer one.
    EXPECT_GE(taken[0].milliseconds, taken[1].milliseconds) << "the outer span holds both fills of each submission";
    spans.take(taken);
    EXPECT_TRUE(taken.empty()) << "a take starts the next frame's totals";

    // Past the pool's capacity spans go untimed and the submission still runs.
    device->submit_and_wait([&](VkCommandBuffer commands) {
        // Five spans more than the capacity. As all share one name, the timed ones still collapse
        // into a single entry with a time above zero.
        for (uint32_t i = 0; i < TimeSpans::kCapacity + 5; ++i) {
            SpanScope span(*device, commands, "many");
            fill(commands, buffer, i);
        }
    });
    spans.take(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_GT(taken[0].milliseconds, 0.0);
    spans.set_enabled(false);
}

// Shared between the test and its captureless hooks; g_labels points at a local of the test, so it
// is valid only while that test runs.
std::vector<std::string>* g_labels = nullptr;
PFN_vkCmdBeginDebugUtilsLabelEXT g_begin = nullptr;
PFN_vkCmdEndDebugUtilsLabelEXT g_end = nullptr;

TEST(DebugLabels, WrapRecordedWorkThroughTheExtension) {
    auto device = make_device();
    ASSERT_TRUE(device);
    // Has to be a reference: the hooks must replace the pointers that the device's own label
    // scopes call through, not those of a copy.
    DebugLabelCalls& calls = device->debug_labels();
    ASSERT_TRUE(calls.available()) << "the instance offers VK_EXT_debug_utils";
    std::vector<std::string> labels;
    g_labels = &labels;
    // Saved before the replacement below, or the hooks would end up calling themselves.
    g_begin = calls.begin;
    g_end = calls.end;
    calls.begin = [](VkCommandBuffer c, const VkDebugUtilsLabelEXT* label) {
        g_labels->push_back(label->pLabelName);
        g_begin(c, label);
    };
    calls.end = [](VkCommandBuffer c) {
        g_labels->push_back("end");
        g_end(c);
    };
    Buffer buffer(*device, 1 << 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    device->submit_and_wait([&](VkCommandBuffer commands) {
        LabelScope group(*device, commands, "group");
        // Opened second and so closed first; the two end entries look alike, so the list shows
        // their number and not which scope each belongs to.
        LabelScope pass(*device, commands, std::string(100, 'x'));
        fill(commands, buffer, 7);
    });
    EXPECT_EQ(labels, (std::vector<std::string>{"group", std::string(LabelScope::kMaxName, 'x'), "end", "end"}));
    // Put back while labels and the device are both still alive, so that no later label call
    // reaches the hooks.
    calls.begin = g_begin;
    calls.end = g_end;
}

}  // namespace
}  // namespace velor_gpu
