#pragma once
// GPU time spans: a timestamp before and after named work, written into one
// query pool that every submission reuses, read once that submission's work
// has finished (Device::submit_and_wait does the reading). Off until
// enabled; a queue that writes no timestamps never records a span. The
// frame's totals add up the spans of one name, in milliseconds.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_gpu/debug_labels.hpp"

namespace velor_gpu {

class Device;

struct TimeSpan {
    std::string_view name;  // the literal the span was opened with
    double milliseconds = 0.0;
};

class TimeSpans {
public:
    static constexpr uint32_t kCapacity = 64;  // spans of one submission; later ones go untimed
    static constexpr uint32_t kMaxDepth = 8;   // spans open at once

    // `valid_bits` of the queue's timestamps (0: none); `period` in nanoseconds a tick.
    TimeSpans(VkDevice device, uint32_t valid_bits, float period);
    ~TimeSpans();
    TimeSpans(const TimeSpans&) = delete;
    TimeSpans& operator=(const TimeSpans&) = delete;

    bool supported() const { return pool_ != VK_NULL_HANDLE; }
    bool enabled() const { return enabled_ && supported(); }
    void set_enabled(bool on) { enabled_ = on; }

    // Names must outlive the frame's totals (string literals). False when
    // disabled: that begin has no end.
    bool begin(VkCommandBuffer commands, std::string_view name);
    void end(VkCommandBuffer commands);
    // After the submission's work has finished: its spans join the totals.
    void collect();
    // The totals since the last take, in the order their names first came,
    // swapped into `out` (its storage comes back for the next frame).
    void take(std::vector<TimeSpan>& out);

private:
    VkDevice device_;
    VkQueryPool pool_ = VK_NULL_HANDLE;
    uint64_t mask_ = 0;
    double period_ms_ = 0.0;
    bool enabled_ = false;
    uint32_t used_ = 0;  // spans begun in the submission being recorded
    std::array<std::string_view, kCapacity> names_{};
    std::array<uint32_t, kMaxDepth> open_{};
    uint32_t depth_ = 0;
    uint32_t untimed_depth_ = 0;  // spans begun past the capacity or depth, closed without a timestamp
    std::array<uint64_t, 2 * kCapacity> ticks_{};
    std::vector<TimeSpan> totals_;
};

// A span over the scope's recording, when the device's spans are enabled.
class SpanScope {
public:
    SpanScope(Device& device, VkCommandBuffer commands, std::string_view name);
    ~SpanScope();
    SpanScope(const SpanScope&) = delete;
    SpanScope& operator=(const SpanScope&) = delete;

private:
    TimeSpans& spans_;
    VkCommandBuffer commands_;
    bool open_;
};

// A labelled region of the recording that is also timed as a span of the same name.
class TimedLabel {
public:
    TimedLabel(Device& device, VkCommandBuffer commands, std::string_view name)
        : label_(device, commands, name), span_(device, commands, name) {}

private:
    LabelScope label_;  // opened first, closed last
    SpanScope span_;
};

}  // namespace velor_gpu
