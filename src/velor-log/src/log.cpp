/*
 * Holds the process-wide dispatcher and sends events to it: emit builds an Event and dispatch
 * hands it on. enabled first compares the level with a cached threshold and asks the dispatcher
 * only when that passes. set_global_dispatcher succeeds once and then fills the cache.
 * rebuild_interest must run again when the dispatcher's highest level may have changed. Without a
 * dispatcher nothing is enabled and dispatched events are dropped.
 */
#include "velor_log/log.hpp"

#include <atomic>
#include <mutex>

#include "velor_log/dispatcher.hpp"

namespace velor_log {
namespace {

// One past ERROR, which has index 4 in level_text, so no level reaches this threshold.
constexpr uint8_t kNothingEnabled = 5;

// The dispatcher lives until the process ends: threads that are never joined
// may log during exit.
constinit std::atomic<const Dispatcher*> global_dispatcher{nullptr};
constinit std::shared_ptr<Dispatcher>* global_dispatcher_owner = nullptr;
constinit std::atomic<uint8_t> least_enabled_level{kNothingEnabled};

// fmt prints the shortest digits that read back as the same value; the debug
// form also shows that the value is a float: "1.0", "1e16", "1e-7".
template <class Float>
std::string float_debug_text(Float value) {
    std::string text = fmt::format("{}", value);
    // fmt writes "1e+16" and "1e-07": the plus sign goes, a minus sign is stepped over, and
    // leading zeros go while another digit follows, which gives "1e16" and "1e-7".
    if (const size_t e = text.find('e'); e != std::string::npos) {
        size_t digits = e + 1;
        if (text[digits] == '+') text.erase(digits, 1);
        if (text[digits] == '-') ++digits;
        while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
    } else if (text.find_first_of(".ni") == std::string::npos) {
        text += ".0";  // integral, and neither NaN nor inf
    }
    return text;
}

}  // namespace

std::string_view level_text(Level level) {
    static constexpr std::string_view kTexts[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    return kTexts[static_cast<int>(level)];
}

bool enabled(Level level, std::string_view target) {
    // Relaxed order is enough because no other data is read on the strength of this value; the
    // pointer load below does the synchronising.
    if (static_cast<uint8_t>(level) < least_enabled_level.load(std::memory_order_relaxed)) return false;
    const Dispatcher* dispatcher = global_dispatcher.load(std::memory_order_acquire);
    return dispatcher != nullptr && dispatcher->enabled(level, target);
}

void dispatch(const Event& event) {
    const Dispatcher* dispatcher = global_dispatcher.load(std::memory_order_acquire);
    if (dispatcher != nullptr) dispatcher->event(event);
}

bool set_global_dispatcher(std::shared_ptr<Dispatcher> dispatcher) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (global_dispatcher_owner != nullptr) return false;
    global_dispatcher_owner = new std::shared_ptr<Dispatcher>(std::move(dispatcher));
    // The release store pairs with the acquire loads, so other threads see a fully built
    // dispatcher. It must come before rebuild_interest, which returns early while the pointer is
    // null.
    global_dispatcher.store(global_dispatcher_owner->get(), std::memory_order_release);
    rebuild_interest();
    return true;
}

bool has_global_dispatcher() { return global_dispatcher.load(std::memory_order_acquire) != nullptr; }

void rebuild_interest() {
    const Dispatcher* dispatcher = global_dispatcher.load(std::memory_order_acquire);
    if (dispatcher == nullptr) return;
    const std::optional<Level> hint = dispatcher->max_level_hint();
    // A hint of WARN stores 3, so values 0 to 2 fail at the first test in enabled. No hint means
    // that no level can pass.
    least_enabled_level.store(hint ? static_cast<uint8_t>(*hint) : kNothingEnabled, std::memory_order_relaxed);
}

namespace detail {

void emit(Level level, std::string_view target, std::span<const Field> fields, std::string_view message,
          const SourceLocation& location) {
    const std::string_view file = location.file;
    // Gives, for example, "event graph.cpp:7".
    const std::string name = fmt::format("event {}:{}", file, location.line);
    dispatch(Event{level, target, name, message, fields, target, file, location.line});
}

}  // namespace detail

std::string debug_text(double value) { return float_debug_text(value); }
std::string debug_text(float value) { return float_debug_text(value); }

// The debug format adds quotes and escapes, so x is shown as "x".
std::string debug_text(std::string_view text) { return fmt::format("{:?}", text); }

}  // namespace velor_log
