#pragma once
// The process logging pipeline: a global reloadable filter, then layers that
// each see every event the filter accepts, bottom first. An event the filter
// rejects reaches no layer.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "velor_log/dispatcher.hpp"
#include "velor_log/filter/reload.hpp"

namespace velor_log {

class Layer {
public:
    virtual ~Layer() = default;
    virtual void on_event(const Event& event) = 0;
};

class Pipeline final : public Dispatcher {
public:
    explicit Pipeline(std::shared_ptr<filter::ReloadableFilter> filter) : filter_(std::move(filter)) {}

    // Adds a layer on top of those present.
    Pipeline with(std::shared_ptr<Layer> layer) &&;

    bool enabled(Level level, std::string_view target) const override;
    void event(const Event& event) const override;
    std::optional<Level> max_level_hint() const override;

private:
    std::shared_ptr<filter::ReloadableFilter> filter_;
    std::vector<std::shared_ptr<Layer>> layers_;
};

}  // namespace velor_log
