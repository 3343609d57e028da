#include "velor_log/sink/router.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace velor_log::sink {

thread_local bool IN_SINK_CALLBACK = false;
std::atomic<bool> REPORTED_SINK_PANIC{false};

namespace {

// Clears IN_SINK_CALLBACK when routing ends, also by an exception.
struct CallbackScope {
    CallbackScope() { IN_SINK_CALLBACK = true; }
    ~CallbackScope() { IN_SINK_CALLBACK = false; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};

void report_sink_failure() {
    if (REPORTED_SINK_PANIC.exchange(true, std::memory_order_relaxed)) return;
    fmt::print(stderr, "{}\n", kSuppressedSinkFailure);
}

}  // namespace

void SinkRouter::on_event(const Event& event) {
    if (IN_SINK_CALLBACK) return;
    const CallbackScope scope;
    // Declared after the scope so that sinks released meanwhile are dropped
    // while the flag still stops their destructors' events.
    const std::vector<std::shared_ptr<LogSink>> sinks = registry_->snapshot();
    if (sinks.empty()) return;
    const LogRecord record = LogRecord::from_event(event);
    for (const auto& sink : sinks) {
        try {
            sink->on_record(record);
        } catch (...) {
            report_sink_failure();
        }
    }
}

}  // namespace velor_log::sink
