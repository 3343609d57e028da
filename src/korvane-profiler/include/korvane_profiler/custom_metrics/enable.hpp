#pragma once
// Custom metrics: named timing scopes and values, pushed onto one
// process-wide bounded queue that the profiler panel drains every frame.
// A full queue drops its oldest metric; producers never wait or fail.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_profiler/runtime_state.hpp"

namespace korvane_profiler::custom_metrics::enable {

inline constexpr size_t kDefaultCapacity = 10'000;
inline constexpr std::string_view kZeroCapacity = "capacity must be non-zero";

using Clock = std::chrono::steady_clock;

struct CustomMetric {
    std::string path;    // the metric's name, e.g. "sim_step"
    double value = 0.0;  // milliseconds for timing scopes
    Clock::time_point timestamp;

    // A metric named by `path`, stamped now.
    static CustomMetric create(std::string_view path, double value);
};

// A bounded multi-producer multi-consumer ring of metrics. The critical
// sections are a few moves; producers are timing-scope closes, rare next to
// the work they time.
class MetricsQueue {
public:
    explicit MetricsQueue(size_t capacity);

    size_t capacity() const { return capacity_; }
    size_t len() const;

    // Records a metric, dropping the oldest one when full.
    void force_push(CustomMetric metric);
    // The oldest metric, if any.
    std::optional<CustomMetric> pop();

private:
    size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<CustomMetric> ring_;
    size_t head_ = 0;  // index of the oldest metric
    size_t len_ = 0;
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
