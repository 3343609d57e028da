/*
 * Feeds timed scopes and single values into one process-wide queue and hands that same queue to
 * its readers. Both recording paths test the profiler switch first, so while it is off they
 * neither build a metric nor create the queue. The three accessors end in one function, so
 * whichever runs first fixes the capacity for the rest of the process.
 */
#include <mutex>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_profiler::custom_metrics::enable {

CustomMetric CustomMetric::create(std::string_view path, double value) {
    return CustomMetric{std::string(path), value, Clock::now()};
}

namespace {
MetricsQueue& metrics_cache(size_t capacity) {
    // Set once; lives until the process ends.
    static MetricsQueue* cache = nullptr;
    static std::once_flag once;
    // Concurrent first callers wait here until the queue is built, so none of them can return a
    // null cache. The lambda runs for the first caller only, and a later capacity is ignored.
    std::call_once(once, [capacity] { cache = new MetricsQueue(capacity); });
    return *cache;
}
}  // namespace

MetricsQueue& get_metrics_cache() { return metrics_cache(kDefaultCapacity); }
MetricsQueue& drain_metrics_cache() { return get_metrics_cache(); }
MetricsQueue& get_or_init_metrics_cache(size_t capacity) {
    // Tested on every call, so a zero stops even when the queue already exists and the argument
    // would go unused.
    if (capacity == 0) velor_utils::fatal(kZeroCapacity);
    return metrics_cache(capacity);
}

void record_value(std::string_view name, double value) {
    if (!runtime_state::PROFILER().enabled) return;
    get_metrics_cache().force_push(CustomMetric::create(name, value));
}

double ScopeCost::elapsed_ms(Clock::duration elapsed) {
    // The cast drops the part below one microsecond before the division: 1500 us + 999 ns counts
    // as 1500 and yields 1.5.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    return static_cast<double>(micros) / 1000.0;
}

double ScopeCost::elapsed_us(Clock::duration elapsed) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void ScopeCost::close(std::string_view name, ScopeUnit unit, Clock::time_point start) {
    if (!runtime_state::PROFILER().enabled) return;
    // The clock is read before the metric is built, so copying the name and pushing stay out of
    // the measured time. The metric's own timestamp therefore marks the close of the scope, not
    // its start.
    const Clock::duration elapsed = Clock::now() - start;
    const double value = unit == ScopeUnit::Microseconds ? elapsed_us(elapsed) : elapsed_ms(elapsed);
    get_metrics_cache().force_push(CustomMetric::create(name, value));
}

}  // namespace korvane_profiler::custom_metrics::enable
