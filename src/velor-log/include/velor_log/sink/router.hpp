#pragma once
// The pipeline layer that hands every event passing the filter to the live
// sinks, synchronously on the emitting thread and before the event is written
// to standard error.

#include <atomic>
#include <memory>
#include <string_view>

#include "velor_log/pipeline.hpp"
#include "velor_log/sink/registry.hpp"

namespace velor_log::sink {

inline constexpr std::string_view kSuppressedSinkFailure = "velor-log suppressed a panic from a LogSink callback";

// Set while this thread routes an event to the sinks: an event a sink emits is
// not routed back to the sinks (it still reaches standard error).
extern thread_local bool IN_SINK_CALLBACK;

// Set the first time a sink's failure is reported; later ones are silent.
extern std::atomic<bool> REPORTED_SINK_PANIC;

// A shared handle on one registry: copies route to, and register with, the
// same sinks.
class SinkRouter final : public Layer {
public:
    SinkRouter() : registry_(std::make_shared<SinkRegistry>()) {}

    SinkGuard register_sink(std::shared_ptr<LogSink> sink) const {
        return SinkRegistry::register_sink(registry_, std::move(sink));
    }

    const std::shared_ptr<SinkRegistry>& registry() const { return registry_; }

    void on_event(const Event& event) override;

private:
    std::shared_ptr<SinkRegistry> registry_;
};

}  // namespace velor_log::sink
