/*
 * Stores sinks under unique ids and ties each registration to a SinkGuard that removes it. Callers
 * work on a snapshot, so no lock is held while sinks run. A guard refers to the registry weakly
 * and may outlive it.
 */
#include "velor_log/sink/registry.hpp"

#include <mutex>

namespace velor_log::sink {

std::vector<std::shared_ptr<LogSink>> SinkRegistry::snapshot() const {
    std::shared_lock lock(mutex_);
    std::vector<std::shared_ptr<LogSink>> sinks;
    sinks.reserve(sinks_.size());
    // The copies share ownership, so a sink removed meanwhile stays alive until the snapshot goes
    // and may still get a record. The map is unordered, so the sinks have no fixed order.
    for (const auto& [id, sink] : sinks_) sinks.push_back(sink);
    return sinks;
}

SinkGuard SinkRegistry::register_sink(const std::shared_ptr<SinkRegistry>& registry, std::shared_ptr<LogSink> sink) {
    // Only uniqueness matters here, so relaxed order is enough; the lock protects the map.
    const uint64_t id = registry->next_id_.fetch_add(1, std::memory_order_relaxed);
    {
        std::unique_lock lock(registry->mutex_);
        registry->sinks_.emplace(id, std::move(sink));
    }
    return SinkGuard(id, registry);
}

SinkGuard& SinkGuard::operator=(SinkGuard&& other) noexcept {
    // Without this test a self-assignment would release its own sink.
    if (this != &other) {
        release();
        registration_ = std::exchange(other.registration_, std::nullopt);
    }
    return *this;
}

void SinkGuard::release() {
    if (!registration_) return;
    const auto [id, weak_registry] = std::move(*registration_);
    // Cleared first, so a second release does nothing.
    registration_.reset();
    const std::shared_ptr<SinkRegistry> registry = weak_registry.lock();
    if (!registry) return;
    std::unordered_map<uint64_t, std::shared_ptr<LogSink>>::node_type removed;
    {
        std::unique_lock lock(registry->mutex_);
        removed = registry->sinks_.extract(id);
    }
    // `removed` drops the sink only now, with the lock released: a sink whose
    // destruction logs or touches the registry must not find it held.
}

}  // namespace velor_log::sink
