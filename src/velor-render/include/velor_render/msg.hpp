#pragma once
// The requests from client to service and the one init message back.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "velor_gpu/external_memory.hpp"
#include "velor_render/command.hpp"
#include "velor_render/load_model.hpp"

namespace velor_render::msg {

struct Load {
    std::unique_ptr<load_model::RenderLoadModelCmd> command;
};
struct Sync {
    command::SyncFrame frame;
};
struct Exit {};
using ClientRequest = std::variant<Load, Sync, Exit>;

struct InitBuffers {
    std::vector<velor_gpu::ExportedBuffer> buffers;  // copies share the exported memory
};
struct FewWorlds {};
struct NoCameras {};
struct FailedBuildBuffer {
    std::string message;
};
using InitMessage = std::variant<InitBuffers, FewWorlds, NoCameras, FailedBuildBuffer>;

}  // namespace velor_render::msg
