#pragma once
// Where a failed command's error goes: one replaceable handler (a resource)
// given the command's full name and the error's text; without one, an
// error line.

#include <functional>
#include <string>
#include <string_view>

#include "velor_app/ecs/world.hpp"
#include "velor_log/log.hpp"

namespace velor_app {

struct CommandErrorHandler {
    std::function<void(std::string_view command, const std::string& error)> handle;
};

inline void report_command_error(World& world, std::string_view command, const std::string& error) {
    if (const CommandErrorHandler* handler = world.resource<CommandErrorHandler>(); handler && handler->handle) {
        handler->handle(command, error);
        return;
    }
    velor_log::error("velor_app::commands", "{} failed: {}", command, error);
}

}  // namespace velor_app
