/*
 * Moves the queued commands to the end of the outgoing list in the order they were queued, leaving
 * the queue empty.
 */
#include "velor_render/command_queue.hpp"

namespace velor_render::command {

void CommandQueueSyncSystem::flush(framework::state::ClientStateRegistry& states, std::vector<SyncCommandBox>& out) {
    auto& queue = states.required<CommandQueue>();
    std::vector<SyncCommandBox> commands = std::move(queue.commands);
    queue.commands.clear();
    for (SyncCommandBox& command : commands) out.push_back(std::move(command));
}

}  // namespace velor_render::command
