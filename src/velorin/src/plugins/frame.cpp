#include "velorin/plugins/frame.hpp"

namespace velorin::plugins::frame {

std::optional<float> CostHistory::push_back(float cost) {
    // Until the ring is full head_ stays 0, so the next free slot is size_.
    if (size_ < kCapacity) {
        values_[size_++] = cost;
        return std::nullopt;
    }
    const float dropped = values_[head_];
    values_[head_] = cost;
    head_ = head_ + 1 == kCapacity ? 0 : head_ + 1;
    return dropped;
}

void FrameData::update_frame_cost(float cost) {
    const size_t previous = costs.size();
    const std::optional<float> dropped = costs.push_back(cost);
    float sum = cost + mean_cost * static_cast<float>(previous);
    if (dropped) sum -= *dropped;
    last_cost = cost;
    mean_cost = sum / static_cast<float>(costs.size());
}

}  // namespace velorin::plugins::frame
