#pragma once
// The client system that moves every queued command into the frame, in queue order.

#include "velor_render/command.hpp"
#include "velor_render/framework/system.hpp"

namespace velor_render::command {

class CommandQueueSyncSystem final : public framework::system::ClientSystem {
public:
    static constexpr std::string_view kTypePath = "velor_render::command::CommandQueueSyncSystem";
    void flush(framework::state::ClientStateRegistry& states, std::vector<SyncCommandBox>& out) override;
};

}  // namespace velor_render::command
