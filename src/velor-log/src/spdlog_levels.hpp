#pragma once
// Conversions between the facade's levels and spdlog's, for the bridge (which
// receives spdlog records) and the output layer (which writes through spdlog).

#include <spdlog/common.h>

#include "velor_log/log.hpp"

namespace velor_log::detail {

inline spdlog::level::level_enum spdlog_level(Level level) {
    static constexpr spdlog::level::level_enum kLevels[] = {
        spdlog::level::trace, spdlog::level::debug, spdlog::level::info, spdlog::level::warn, spdlog::level::err};
    return kLevels[static_cast<int>(level)];
}

// spdlog's err and critical both become Error.
inline Level facade_level(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return Level::Trace;
        case spdlog::level::debug:
            return Level::Debug;
        case spdlog::level::info:
            return Level::Info;
        case spdlog::level::warn:
            return Level::Warn;
        default:
            return Level::Error;
    }
}

}  // namespace velor_log::detail
