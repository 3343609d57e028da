#pragma once
// The per-world frame record: the frame counter and the recent frame costs.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velorin_core/data/any_data.hpp"

namespace velorin::plugins::frame {

// The step costs held, oldest first: a fixed ring, so recording a cost never
// allocates once the world exists.
class CostHistory {
public:
    static constexpr size_t kCapacity = 60;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // i-th oldest cost held.
    float operator[](size_t i) const { return values_[(head_ + i) % kCapacity]; }
    float front() const { return (*this)[0]; }
    float back() const { return (*this)[size_ - 1]; }

    // Appends a cost; when full, the oldest is dropped first and returned.
    std::optional<float> push_back(float cost);

private:
    // The counts before the ring, so that a step's record touches the line of the counts and
    // the line of the one slot it writes.
    size_t head_ = 0;
    size_t size_ = 0;
    std::array<float, kCapacity> values_{};
};

class FrameData final : public velorin_core::data::DataImpl<FrameData> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::frame::FrameData";
    static constexpr size_t kCostHistory = CostHistory::kCapacity;

    // The fields every step writes first, in the record's first line with the ring's counts.
    std::optional<std::chrono::steady_clock::time_point> frame_start;  // set while a step runs
    uint32_t frame_count = 0;                                          // incremented by every step, wrapping
    float last_cost = 0.0f;
    float mean_cost = 0.0f;  // over the costs held
    CostHistory costs;       // seconds, at most the last kCostHistory, oldest first

    // Records one step's cost in seconds. The previous mean stands in for the
    // previous sum, so an update costs the same however long the history is.
    void update_frame_cost(float cost);
};

}  // namespace velorin::plugins::frame
