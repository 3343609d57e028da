#pragma once
// Custom metrics: named timing scopes and values, pushed onto one
// process-wide bounded queue that the profiler panel drains every frame.
// A full queue drops its oldest metric; producers never wait or fail.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvane_profiler/runtime_state.hpp"
#include "velor_utils/sync/bounded_ring.hpp"

namespace korvane_profiler::custom_metrics::enable {

inline constexpr size_t kDefaultCapacity = 10'000;
inline constexpr std::string_view kZeroCapacity = velor_utils::sync::kRingZeroCapacity;

using Clock = std::chrono::steady_clock;

struct CustomMetric {
    std::string path;    // the metric's name, e.g. "sim_step"
    double value = 0.0;  // milliseconds for timing scopes
    Clock::time_point timestamp;

    // A metric named by `path`, stamped now.
    static CustomMetric create(std::string_view path, double value);
};

// A bounded multi-producer multi-consumer ring of metrics that takes no lock:
// any thread may close a timing scope while the profiler panel drains. Slots
// are not padded: the viewer's queue holds a million of them.
class MetricsQueue {
public:
    // A capacity of 0 is a broken invariant.
    explicit MetricsQueue(size_t capacity) : ring_(capacity) {}

    size_t capacity() const { return ring_.capacity(); }
    // The metrics held at one moment of the call.
    size_t len() const { return ring_.size(); }

    // Records a metric, dropping the oldest one when full.
    void force_push(CustomMetric metric) { ring_.force_push(std::move(metric)); }
    // The oldest metric, if any.
    std::optional<CustomMetric> pop() { return ring_.pop(); }

private:
    velor_utils::sync::BoundedRing<CustomMetric> ring_;
};

// The queue; filled on first use with the default capacity.
MetricsQueue& get_metrics_cache();
MetricsQueue& drain_metrics_cache();
// The queue; filled with `capacity` if still empty, otherwise the argument is ignored.
MetricsQueue& get_or_init_metrics_cache(size_t capacity);

// Records a value metric when the profiler is enabled.
void record_value(std::string_view name, double value);

// The unit a timing scope records its duration in.
enum class ScopeUnit : uint8_t { Milliseconds, Microseconds };

// A timing scope: records its duration under its name when it closes, if the
// profiler was and is on: in milliseconds with microsecond resolution, or in
// whole microseconds.
class ScopeCost {
public:
    explicit ScopeCost(std::string_view name, ScopeUnit unit = ScopeUnit::Milliseconds)
        : name_(name),
          unit_(unit),
          start_(runtime_state::PROFILER().enabled ? std::optional<Clock::time_point>(Clock::now()) : std::nullopt) {}
    ScopeCost(const ScopeCost&) = delete;
    ScopeCost& operator=(const ScopeCost&) = delete;
    ~ScopeCost() {
        if (start_) close(name_, unit_, *start_);
    }

    // Milliseconds with microsecond resolution, as recorded.
    static double elapsed_ms(Clock::duration elapsed);
    // Whole microseconds, as recorded.
    static double elapsed_us(Clock::duration elapsed);

private:
    static void close(std::string_view name, ScopeUnit unit, Clock::time_point start);

    std::string_view name_;
    ScopeUnit unit_;
    std::optional<Clock::time_point> start_;
};

}  // namespace korvane_profiler::custom_metrics::enable
