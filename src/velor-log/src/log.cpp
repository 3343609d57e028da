#include "velor_log/log.hpp"

namespace velor_log {

std::string_view level_text(Level level) {
    static constexpr std::string_view kTexts[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    return kTexts[static_cast<int>(level)];
}

// Placeholder pipeline until the runtime is installed: nothing is enabled.
bool enabled(Level, std::string_view) { return false; }
void dispatch(const Event&) {}

}  // namespace velor_log
