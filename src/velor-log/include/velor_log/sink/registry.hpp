#pragma once
// Live sinks and their registrations. The registry holds every sink strongly;
// a SinkGuard holds only the registration id, and releasing the guard is the
// only way to unregister.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velor_log/sink/record.hpp"

namespace velor_log::sink {

// Called from any thread at once, for every event that passes the filter.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void on_record(const LogRecord& record) = 0;
};

class SinkGuard;

class SinkRegistry {
public:
    // Every registered sink; no lock is held once this returns.
    std::vector<std::shared_ptr<LogSink>> snapshot() const;

    // Ids are never reused.
    static SinkGuard register_sink(const std::shared_ptr<SinkRegistry>& registry, std::shared_ptr<LogSink> sink);

private:
    friend class SinkGuard;

    mutable std::shared_mutex mutex_;
    std::unordered_map<uint64_t, std::shared_ptr<LogSink>> sinks_;
    std::atomic<uint64_t> next_id_{0};
};

// Unregisters its sink when released or destroyed. Movable, not copyable.
class SinkGuard {
public:
    SinkGuard() = default;
    SinkGuard(uint64_t id, std::weak_ptr<SinkRegistry> registry)
        : registration_(std::in_place, id, std::move(registry)) {}
    SinkGuard(SinkGuard&& other) noexcept : registration_(std::exchange(other.registration_, std::nullopt)) {}
    SinkGuard& operator=(SinkGuard&& other) noexcept;
    SinkGuard(const SinkGuard&) = delete;
    SinkGuard& operator=(const SinkGuard&) = delete;
    ~SinkGuard() { release(); }

    // Releases at most once; does nothing when the registry is gone.
    void release();

    bool is_registered() const { return registration_.has_value(); }

private:
    std::optional<std::pair<uint64_t, std::weak_ptr<SinkRegistry>>> registration_;
};

}  // namespace velor_log::sink
