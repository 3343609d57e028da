// Renders a scene file's worlds offscreen into a PNG, side by side, through a
// headless render service (the road Python's RenderApp takes).
//
//     render-scene <scene file> <out.png> [--worlds N] [--width W] [--height H] [--msaa 1|4] [--camera NAME]
//
// Without --camera the system camera shows every world; with it, each world's
// own camera of that name renders one tile of a grid. A scene asset that
// failed to load ends it with status 1 after the PNG is written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tool_setup.hpp"
#include "velor_log/runtime.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_utils/command_line.hpp"
#include "velorin/plugins/light.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace {

constexpr const char* kUsage =
    "usage: render-scene <scene file> <out.png> [--worlds N] [--width W] [--height H] [--msaa 1|4] [--camera NAME]\n";
constexpr const char* kAbout =
    "Renders the scene file's worlds offscreen into out.png, side by side, through a headless render service.\n"
    "Without --camera the system camera shows every world; with it, each world's own camera of that name renders\n"
    "one tile of a grid. A scene asset that failed to load ends it with status 1 after the PNG is written.\n";

// Images of one size side by side, columns across, rows down.
velor_pbr::RenderedImage tile(const std::vector<velor_pbr::RenderedImage>& images, uint32_t columns) {
    const uint32_t w = images.front().width;
    const uint32_t h = images.front().height;
    const uint32_t rows = (static_cast<uint32_t>(images.size()) + columns - 1) / columns;
    velor_pbr::RenderedImage out{w * columns, h * rows, std::vector<uint8_t>(size_t{w} * columns * h * rows * 4, 0)};
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t x0 = (i % columns) * w;
        const size_t y0 = (i / columns) * h;
        for (uint32_t y = 0; y < h; ++y) {
            std::copy_n(images[i].rgba.begin() + static_cast<std::ptrdiff_t>(size_t{y} * w * 4), size_t{w} * 4,
                        out.rgba.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * out.width + x0) * 4));
        }
    }
    return out;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "render-scene: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv))
        return velor_utils::command_line::print_usage(std::string(kUsage) + kAbout);
    (void)velor_log::runtime::initialize(velor_log::Level::Warn);
    namespace tools = velor_render::tools;
    const tools::AssetFailures asset_failures;
    tools::ToolArguments arguments;
    if (auto wrong = tools::parse_tool_arguments(argc, argv, {.msaa = true}, kUsage, arguments)) return fail(*wrong);
    const auto& [positional, camera, out, worlds, width, height, msaa] = arguments;
    if (positional.size() != 2) return fail(kUsage);
    if (msaa != 1 && msaa != 4) return fail("msaa must be 1 or 4, got " + std::to_string(msaa));

    auto model = tools::open_scene(positional[0], width, height);
    if (!model) return fail(model.error());
    std::optional<uint64_t> camera_index;
    if (!camera.empty()) {
        auto found = tools::scene_camera(**model, camera);
        if (!found) return fail(found.error());
        camera_index = *found;
    }
    const auto states = tools::initial_worlds(**model, worlds);
    const auto offsets = tools::grid_offsets(**model, worlds);
    auto app = tools::show_worlds(*model, states, offsets, {.width = width, .height = height, .msaa = msaa});
    if (!app) return fail(app.error());

    std::vector<velor_pbr::RenderedImage> images;
    if (!camera_index) {
        if (worlds > 1) (*app)->set_system_camera_view(tools::framing(**model, offsets));
        auto image = tools::take_capture(**app, (*app)->capture_system_camera());
        if (!image) return fail(image.error());
        images.push_back(std::move(*image));
    } else {
        for (uint32_t w = 0; w < worlds; ++w) {
            auto image = tools::take_capture(**app, (*app)->capture_scene_camera(w, *camera_index));
            if (!image) return fail("world " + std::to_string(w) + ": " + image.error());
            images.push_back(std::move(*image));
        }
    }
    (*app)->close();
    const uint32_t columns = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(images.size()))));
    const velor_pbr::RenderedImage image = images.size() == 1 ? images.front() : tile(images, columns);
    if (auto written = velor_pbr::write_png(positional[1], image); !written) return fail(written.error());

    // What the service spawned: every geometry in every world, the scene's lights shared by all.
    size_t geometries = 0;
    if (auto viewer = velorin_hl::model::view::SceneTreeViewer::create(**model)) {
        geometries = viewer->apparent().geometries.size();
    }
    const auto* lights = (*model)->try_get<velorin::plugins::light::Lights>();
    std::printf("render-scene: %u world(s), %zu instances, %zu lights on %s: %s (%ux%u)\n", worlds,
                geometries * worlds, lights != nullptr ? lights->lights.size() : size_t{0},
                tools::device_name().c_str(), positional[1].c_str(), image.width, image.height);
    if (auto failed = asset_failures.failed()) return fail(*failed);
    return 0;
}
