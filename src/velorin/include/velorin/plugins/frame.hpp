#pragma once
// The per-world frame record: the frame counter and the recent frame costs.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "velorin_core/data/any_data.hpp"

namespace velorin::plugins::frame {

class FrameData final : public velorin_core::data::DataImpl<FrameData> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::frame::FrameData";
    static constexpr size_t kCostHistory = 60;

    std::deque<float> frame_costs;  // seconds, at most the last kCostHistory
    std::optional<std::chrono::steady_clock::time_point> frame_start;
    uint32_t frame = 0;  // incremented by every step
    float last_cost = 0.0f;
    float mean_cost = 0.0f;
};

}  // namespace velorin::plugins::frame
