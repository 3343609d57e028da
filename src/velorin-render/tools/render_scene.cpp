// Renders a scene file's worlds offscreen into a PNG, side by side.
//
//     render-scene <scene file> <out.png> [--worlds N] [--width W] [--height H] [--msaa 1|4]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "velor_gpu/device.hpp"
#include "velor_log/runtime.hpp"
#include "velor_pbr/png_file.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_render/model_visuals.hpp"

namespace {

constexpr const char* kUsage =
    "usage: render-scene <scene file> <out.png> [--worlds N] [--width W] [--height H] [--msaa 1|4]\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "render-scene: %s\n", message.c_str());
    return 1;
}

bool parse_count(const char* text, uint32_t low, uint32_t high, uint32_t& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    (void)velor_log::runtime::initialize(velor_log::Level::Warn);
    std::vector<std::string> positional;
    uint32_t worlds = 1;
    uint32_t width = 1280;
    uint32_t height = 720;
    uint32_t msaa = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        uint32_t* target = arg == "--worlds" ? &worlds : arg == "--width" ? &width : arg == "--height" ? &height
                                                         : arg == "--msaa"  ? &msaa
                                                                            : nullptr;
        if (target != nullptr) {
            if (i + 1 >= argc || !parse_count(argv[i + 1], 1, arg == "--worlds" ? 4096 : 16384, *target)) {
                return fail(std::string(arg) + " needs a count\n" + kUsage);
            }
            ++i;
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + std::string(arg) + "\n" + kUsage);
        } else {
            positional.emplace_back(arg);
        }
    }
    if (positional.size() != 2) return fail(kUsage);

    auto model = velorin::loader::load_model(positional[0]);
    if (!model) return fail(common_compiler::error::display(model.error()));
    auto device = velor_gpu::Device::create();
    if (!device) return fail(device.error());
    auto renderer = velor_pbr::Renderer::create(**device);
    if (!renderer) return fail(renderer.error());
    auto visuals = velorin_render::ModelVisuals::create(*model, **renderer);
    if (!visuals) return fail(visuals.error());

    std::vector<velorin_core::data::InstanceState> states;
    for (uint32_t w = 0; w < worlds; ++w) {
        states.push_back(velorin_hl::data::make_data(*model));
        velorin::simulator::forward_kinematic(*model, states.back());
    }
    const auto offsets = visuals->grid_offsets(states.front(), worlds);
    const velor_pbr::Frame frame = visuals->frame(states, offsets);
    velor_pbr::View view = visuals->system_view(frame, worlds, width, height);
    view.msaa = msaa;
    auto images = (*renderer)->render(frame, std::span(&view, 1));
    if (!images) return fail(images.error());
    if (auto written = velor_pbr::write_png(positional[1], images->front()); !written) return fail(written.error());
    std::printf("render-scene: %u world(s), %zu instances, %zu lights on %s: %s (%ux%u)\n", worlds,
                frame.instances.size(), frame.lights.size(), std::string((*device)->name()).c_str(),
                positional[1].c_str(), width, height);
    return 0;
}
