/*
 * Measures named GPU spans with pairs of timestamp queries and sums them in milliseconds per name.
 * begin() and end() record the timestamps, collect() reads them back once the commands have been
 * submitted, and take() hands over the totals. SpanScope pairs begin() with end() by scope.
 */
#include "velor_gpu/time_spans.hpp"

#include <algorithm>

#include "velor_gpu/device.hpp"

namespace velor_gpu {

TimeSpans::TimeSpans(VkDevice device, uint32_t valid_bits, float period) : device_(device) {
    totals_.reserve(kCapacity);
    // Written as a negation so that a NaN period is turned away too; no query pool is created
    // then.
    if (valid_bits == 0 || !(period > 0.0f)) return;
    // Shifting by 64 is undefined, hence the separate case. 36 valid bits give a mask of 2^36 - 1.
    mask_ = valid_bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << valid_bits) - 1;
    // The period is in nanoseconds per tick: at 10, 1000 ticks make 0.01 ms.
    period_ms_ = double(period) * 1e-6;
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 2 * kCapacity;
    check(vkCreateQueryPool(device_, &info, nullptr, &pool_), "vkCreateQueryPool");
}

TimeSpans::~TimeSpans() {
    if (pool_ != VK_NULL_HANDLE) vkDestroyQueryPool(device_, pool_, nullptr);
}

bool TimeSpans::begin(VkCommandBuffer commands, std::string_view name) {
    if (!enabled()) return false;
    // Once one span goes untimed, those nested in it do too, so end() can match them by counting
    // alone. The result is still true because end() must be called.
    if (used_ == kCapacity || depth_ == kMaxDepth || untimed_depth_ > 0) {
        ++untimed_depth_;
        return true;
    }
    // The pool is reset once in each submission, before its first span.
    if (used_ == 0) vkCmdResetQueryPool(commands, pool_, 0, 2 * kCapacity);
    names_[used_] = name;
    open_[depth_++] = used_;
    vkCmdWriteTimestamp2(commands, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pool_, 2 * used_);
    ++used_;
    return true;
}

void TimeSpans::end(VkCommandBuffer commands) {
    if (untimed_depth_ > 0) {
        --untimed_depth_;
        return;
    }
    if (depth_ == 0) return;
    // Span i owns queries 2i and 2i + 1, so closing span 3 writes query 7.
    vkCmdWriteTimestamp2(commands, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pool_, 2 * open_[--depth_] + 1);
}

void TimeSpans::collect() {
    const uint32_t spans = used_;
    used_ = 0;
    depth_ = 0;
    untimed_depth_ = 0;
    if (spans == 0) return;
    // The wait flag blocks until every query is available, so each span must have been ended and
    // its commands submitted.
    check(vkGetQueryPoolResults(device_, pool_, 0, 2 * spans, sizeof(uint64_t) * 2 * spans, ticks_.data(),
                                sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT),
          "vkGetQueryPoolResults");
    for (uint32_t i = 0; i < spans; ++i) {
        // The mask corrects a counter that wrapped: with 8 valid bits, a start of 250 and an end
        // of 4 give 10 ticks.
        const uint64_t ticks = (ticks_[2 * i + 1] - ticks_[2 * i]) & mask_;
        const double ms = double(ticks) * period_ms_;
        const auto total = std::find_if(totals_.begin(), totals_.end(),
                                        [&](const TimeSpan& t) { return t.name == names_[i]; });
        if (total != totals_.end()) {
            total->milliseconds += ms;
        } else if (totals_.size() < kCapacity) {
            totals_.push_back({names_[i], ms});
        }
    }
}

// The caller's cleared storage becomes the next totals_, so passing the same vector each time
// avoids new allocations.
void TimeSpans::take(std::vector<TimeSpan>& out) {
    out.clear();
    out.reserve(kCapacity);
    std::swap(out, totals_);
}

SpanScope::SpanScope(Device& device, VkCommandBuffer commands, std::string_view name)
    : spans_(device.time_spans()), commands_(commands), open_(spans_.begin(commands, name)) {}

SpanScope::~SpanScope() {
    if (open_) spans_.end(commands_);
}

}  // namespace velor_gpu
