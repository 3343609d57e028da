#pragma once
// The record-facade bridge: spdlog's default logger, used by packages that log
// through spdlog's plain record calls (spdlog::info(...)), is replaced by a
// logger whose records become events of the structured facade. An event keeps
// the record's target (the logger's name, "spdlog" for an unnamed logger),
// file and line as its forwarded metadata, and carries them as the bridge
// fields "log.target", "log.file" and "log.line".

#include <string_view>

namespace velor_log::bridge {

inline constexpr std::string_view kBridgeTarget = "log";
inline constexpr std::string_view kBridgeEventName = "log event";
inline constexpr std::string_view kUnnamedLoggerTarget = "spdlog";

// True while spdlog's default logger is the one spdlog starts with (or none):
// nobody else has taken over spdlog's output yet.
bool default_logger_is_stock();

// Replaces spdlog's default logger with the bridge; false, and no change, when
// the default logger is no longer spdlog's own.
bool install_record_bridge();

}  // namespace velor_log::bridge
