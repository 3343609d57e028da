#pragma once
// The process-wide logging set-up. The first initialize() installs the
// pipeline (filter, live-sink router, standard-error output), the record-facade
// bridge and the controller; every later call only changes the base level.
// When the host process already owns logging nothing is replaced, and the
// caller is told who owns it. Nothing is ever torn down.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "velor_log/config.hpp"
#include "velor_log/filter/reload.hpp"
#include "velor_log/sink/router.hpp"

namespace velor_log::runtime {

enum class ExternalLogOwner : uint8_t {
    ProcessLogger = 0,     // spdlog's default logger was already replaced
    GlobalSubscriber = 1,  // the facade's global dispatcher was already set
};

class InitError {
public:
    explicit InitError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

class LogController {
public:
    LogController(config::FilterConfig filter_config, filter::ReloadHandle reload_handle, sink::SinkRouter sink_router,
                  Level base_level)
        : filter_config(std::move(filter_config)),
          reload_handle(std::move(reload_handle)),
          sink_router(std::move(sink_router)),
          base_level_(base_level) {}

    // Rebuilds the filter with this base level and the start-up directives.
    // On failure the active filter and the base level stay as they were.
    tl::expected<void, std::string> set_base_level(Level level);

    sink::SinkGuard register_sink(std::shared_ptr<sink::LogSink> sink) const {
        return sink_router.register_sink(std::move(sink));
    }

    Level base_level() const;

    const config::FilterConfig filter_config;
    const filter::ReloadHandle reload_handle;
    const sink::SinkRouter sink_router;

private:
    // Also serialises rebuilds, so base_level_ names the installed filter's level.
    mutable std::mutex mutex_;
    Level base_level_;
};

struct Initialized {
    LogController* controller;
};
struct ExternallyOwned {
    ExternalLogOwner owner;
};
using LogInit = std::variant<Initialized, ExternallyOwned>;

// The outcome of the first initialisation; set once, never changed.
class InitState {
public:
    struct Failed {
        std::string message;
    };
    using Outcome = std::variant<LogController*, ExternalLogOwner, Failed>;

    // Runs `initialize_once` on the first call only; concurrent first callers
    // wait for it.
    template <class Initialize>
    const Outcome& get_or_init(Initialize&& initialize_once) {
        std::call_once(once_, [&] {
            outcome_.emplace(initialize_once());
            ready_.store(true, std::memory_order_release);
        });
        return *outcome_;
    }

    // None before the first initialisation has finished.
    const Outcome* get() const { return ready_.load(std::memory_order_acquire) ? &*outcome_ : nullptr; }

private:
    std::once_flag once_;
    std::optional<Outcome> outcome_;
    std::atomic<bool> ready_{false};
};

extern InitState INIT_STATE;

tl::expected<LogInit, InitError> initialize(Level base_level);

// The process controller; null when initialize was never called, when logging
// is externally owned, or when the first initialisation failed.
LogController* controller();

}  // namespace velor_log::runtime

template <>
struct fmt::formatter<velor_log::runtime::InitError> : fmt::formatter<std::string_view> {
    auto format(const velor_log::runtime::InitError& error, fmt::format_context& context) const {
        return fmt::formatter<std::string_view>::format(error.message(), context);
    }
};
