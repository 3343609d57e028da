#pragma once
// The process-wide dispatcher behind the facade of log.hpp. It is set at most
// once per process: by velor_log::runtime::initialize, or earlier by a host
// that owns logging itself, in which case initialize installs nothing.

#include <memory>
#include <optional>
#include <string_view>

#include "velor_log/log.hpp"

namespace velor_log {

class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void event(const Event& event) const = 0;

    // The most verbose level any event could pass at; none when nothing
    // passes. The facade rejects anything below it without a call.
    virtual std::optional<Level> max_level_hint() const { return Level::Trace; }
};

// Installs the process dispatcher; false (and no change) when one is set.
bool set_global_dispatcher(std::shared_ptr<Dispatcher> dispatcher);

bool has_global_dispatcher();

// Re-reads the dispatcher's max_level_hint after its filter changed.
void rebuild_interest();

}  // namespace velor_log
