#pragma once
// What the render tools share: their command line (a scene file, counts
// checked against their ranges, a camera name, an output), the scene file's
// model with a device and a renderer, and the worlds at their initial state.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_pbr/renderer.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_render::tools {

struct ToolArguments {
    std::vector<std::string> positional;
    std::string camera;  // --camera NAME
    std::string out;     // --out DIR, for tools that take it
    uint32_t worlds = 1;
    uint32_t width = 1280;
    uint32_t height = 720;
    uint32_t msaa = 4;  // --msaa 1|4, for tools that take it
};

struct ToolOptions {
    bool msaa = false;
    bool out = false;
};

// Fills arguments, which holds the tool's defaults; a message ending in the
// usage when the command line is not one the tool takes.
std::optional<std::string> parse_tool_arguments(int argc, char** argv, const ToolOptions& options, const char* usage,
                                                ToolArguments& arguments);

struct ToolScene {
    std::optional<velorin_core::model::Model> model;
    std::unique_ptr<velor_gpu::Device> device;
    std::unique_ptr<velor_pbr::Renderer> renderer;
};

// The scene file loaded through the user's loader, the device and the
// renderer made; the message of the first that fails.
std::optional<std::string> open_scene(const std::string& path, ToolScene& scene);

// The model's worlds at their initial state, forward kinematics applied.
std::vector<velorin_core::data::InstanceState> initial_worlds(const velorin_core::model::Model& model,
                                                              uint32_t worlds);

}  // namespace velorin_render::tools
