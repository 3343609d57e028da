/*
 * Joins one filter with an ordered list of layers and passes accepted events to each layer in the
 * order of the with calls.
 */
#include "velor_log/pipeline.hpp"

namespace velor_log {

Pipeline Pipeline::with(std::shared_ptr<Layer> layer) && {
    layers_.push_back(std::move(layer));
    return std::move(*this);
}

bool Pipeline::enabled(Level level, std::string_view target) const { return filter_->enabled(level, target); }

void Pipeline::event(const Event& event) const {
    // Tested here too, because an event can arrive without a prior call of enabled.
    if (!filter_->enabled(event.level, event.normalized_target())) return;
    for (const auto& layer : layers_) layer->on_event(event);
}

std::optional<Level> Pipeline::max_level_hint() const { return filter_->max_level(); }

}  // namespace velor_log
