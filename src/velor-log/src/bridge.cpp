/*
 * Routes records logged through spdlog's default logger into the facade: installation swaps that
 * logger for one whose only sink turns each record into an Event and dispatches it. The swap goes
 * ahead only while the default logger still looks untouched, so a logger the host has set up stays
 * in place. The event carries the bridge's own target and name, while the record's origin travels
 * in a ForwardedRecord that normalized_target() reads.
 */
#include "velor_log/bridge.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include "spdlog_levels.hpp"
#include "velor_log/log.hpp"

namespace velor_log::bridge {
namespace {

// Forwards every record into the facade. It takes no lock of its own: the
// pipeline is thread-safe, and a sink that logs through spdlog from inside the
// pipeline must not deadlock.
class BridgeSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg& message) override {
        if (message.level == spdlog::level::off) return;
        const Level level = detail::facade_level(message.level);
        const std::string_view name(message.logger_name.data(), message.logger_name.size());
        // These views borrow from the spdlog message and the event points at this local, so a
        // receiver must copy whatever it keeps after dispatch returns.
        const ForwardedRecord record{
            name.empty() ? kUnnamedLoggerTarget : name,
            {},
            message.source.filename != nullptr ? std::string_view(message.source.filename) : std::string_view(),
            message.source.line > 0 ? static_cast<uint32_t>(message.source.line) : 0};
        if (!enabled(level, record.target)) return;

        std::array<Field, 3> fields{field("log.target", record.target), field("log.file", record.file),
                                    Field{"log.line", std::to_string(record.line)}};
        const std::string_view payload(message.payload.data(), message.payload.size());
        dispatch(Event{level, kBridgeTarget, kBridgeEventName, payload, fields, {}, {}, 0, &record});
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

}  // namespace

bool default_logger_is_stock() {
    const spdlog::logger* logger = spdlog::default_logger_raw();
    if (logger == nullptr) return true;
    const auto& sinks = logger->sinks();
    // Once the bridge is in, the single sink is a BridgeSink, so this yields false and a second
    // install is refused.
    return logger->name().empty() && sinks.size() == 1 &&
           dynamic_cast<const spdlog::sinks::ansicolor_stdout_sink_mt*>(sinks.front().get()) != nullptr;
}

bool install_record_bridge() {
    static std::mutex mutex;
    // Keeps the check and the replacement one step when several threads install at once.
    std::lock_guard lock(mutex);
    if (!default_logger_is_stock()) return false;
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<BridgeSink>());
    // A new spdlog logger starts at info and would drop debug and trace records before the
    // facade's filter could judge them.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
    return true;
}

}  // namespace velor_log::bridge
