/*
 * Takes a tool from its command line to posed worlds. parse_tool_arguments overwrites the defaults
 * with what the user gave, open_scene turns a scene path into a model, a device and a renderer,
 * and initial_worlds builds states from a loaded model, so open_scene has to succeed first. The
 * first two report failure as a message and success as nullopt.
 */
#include "tool_setup.hpp"

#include <cstdlib>
#include <string_view>

#include "common_compiler/error.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_render::tools {
namespace {

// The whole text must be a number within low..high: "12x" and an empty string fail, and out is
// then left untouched. A number too large for strtoul comes back as its maximum, which the high
// bounds used here reject.
bool parse_count(const char* text, uint32_t low, uint32_t high, uint32_t& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

std::optional<std::string> parse_tool_arguments(int argc, char** argv, const ToolOptions& options, const char* usage,
                                                ToolArguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option the tool did not enable gets no target and falls through to the unknown-option
        // message, just as a misspelt one does.
        uint32_t* target = arg == "--worlds"                  ? &arguments.worlds
                           : arg == "--width"                 ? &arguments.width
                           : arg == "--height"                ? &arguments.height
                           : arg == "--msaa" && options.msaa ? &arguments.msaa
                                                              : nullptr;
        if (target != nullptr) {
            if (i + 1 >= argc || !parse_count(argv[i + 1], 1, arg == "--worlds" ? 4096 : 16384, *target)) {
                return std::string(arg) + " needs a count\n" + usage;
            }
            ++i;
        } else if (arg == "--camera" || (arg == "--out" && options.out)) {
            // The next argument is taken as it stands, even if it begins with a dash.
            if (i + 1 >= argc) return std::string(arg) + " needs a value\n" + usage;
            (arg == "--camera" ? arguments.camera : arguments.out) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option " + std::string(arg) + "\n" + usage;
        } else {
            arguments.positional.emplace_back(arg);
        }
    }
    return std::nullopt;
}

std::optional<std::string> open_scene(const std::string& path, ToolScene& scene) {
    auto model = velorin::loader::load_model(path);
    if (!model) return common_compiler::error::display(model.error());
    // When a later step fails, the members filled before it stay filled.
    scene.model.emplace(std::move(*model));
    auto device = velor_gpu::Device::create();
    if (!device) return device.error();
    scene.device = std::move(*device);
    auto renderer = velor_pbr::Renderer::create(*scene.device);
    if (!renderer) return renderer.error();
    scene.renderer = std::move(*renderer);
    return std::nullopt;
}

std::vector<velorin_core::data::InstanceState> initial_worlds(const velorin_core::model::Model& model,
                                                              uint32_t worlds) {
    std::vector<velorin_core::data::InstanceState> states;
    for (uint32_t w = 0; w < worlds; ++w) {
        states.push_back(velorin_hl::data::make_data(model));
        velorin::simulator::forward_kinematic(model, states.back());
    }
    return states;
}

}  // namespace velorin_render::tools
