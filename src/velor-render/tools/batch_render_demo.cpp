// Renders many worlds of a scene file each into its tile of one square
// target, through a headless render service (the road Python's RenderApp
// takes), and saves the target as a PNG.
//
//     batch-render-demo <scene file> --out DIR [--worlds N] [--width W] [--height H] [--camera NAME]
//
// With --camera each world is seen by its own camera of that name, every
// world drawn in one batch pass of the service; without it every tile shows
// the system camera framing one world (the worlds lie on top of each other).
// DIR is created when missing; the image goes to DIR/batch_world_capture_0.png.
// A scene asset that failed to load ends it with status 1 after the PNG.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tool_setup.hpp"
#include "velor_log/runtime.hpp"
#include "velor_pbr/outputs/batch_plan.hpp"
#include "velor_pbr/outputs/batch_save.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_utils/command_line.hpp"

namespace {

constexpr const char* kUsage =
    "usage: batch-render-demo <scene file> --out DIR [--worlds N] [--width W] [--height H] [--camera NAME]\n";
constexpr const char* kAbout =
    "Renders many worlds of the scene file each into its tile of one square target through a headless render\n"
    "service and saves it as DIR/batch_world_capture_0.png (DIR is created when missing). With --camera each\n"
    "world is seen by its own camera of that name in one batch pass; without it the system camera frames one.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "batch-render-demo: %s\n", message.c_str());
    return 1;
}

// One image in each of the first `count` tiles of a tiles x tiles target, the rest transparent black.
velor_pbr::RenderedImage repeat_in_tiles(const velor_pbr::RenderedImage& image, uint32_t count, uint32_t tiles) {
    const uint32_t side = image.width * tiles;
    velor_pbr::RenderedImage out{side, side, std::vector<uint8_t>(size_t{side} * side * 4, 0)};
    for (uint32_t t = 0; t < count; ++t) {
        const size_t x0 = size_t{t % tiles} * image.width;
        const size_t y0 = size_t{t / tiles} * image.height;
        for (uint32_t y = 0; y < image.height; ++y) {
            std::copy_n(image.rgba.begin() + static_cast<std::ptrdiff_t>(size_t{y} * image.width * 4),
                        size_t{image.width} * 4,
                        out.rgba.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * side + x0) * 4));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv))
        return velor_utils::command_line::print_usage(std::string(kUsage) + kAbout);
    (void)velor_log::runtime::initialize(velor_log::Level::Warn);
    namespace tools = velor_render::tools;
    const tools::AssetFailures asset_failures;
    tools::ToolArguments arguments{.worlds = 4, .width = 128, .height = 128};
    if (auto wrong = tools::parse_tool_arguments(argc, argv, {.out = true}, kUsage, arguments)) return fail(*wrong);
    const auto& [positional, camera, out, worlds, width, height, msaa] = arguments;
    if (positional.size() != 1 || out.empty()) return fail(kUsage);

    // A tile is square, of the view's smaller side.
    const uint32_t tile = std::min(width, height);
    const uint32_t tiles = velor_pbr::outputs::tiles_per_side(worlds);
    const bool batched = !camera.empty();
    auto model = batched ? tools::open_scene(positional[0], width, height) : tools::open_scene(positional[0], tile, tile);
    if (!model) return fail(model.error());
    uint64_t camera_index = 0;
    if (batched) {
        auto found = tools::scene_camera(**model, camera);
        if (!found) return fail(found.error());
        camera_index = *found;
    }
    auto paths = velor_pbr::outputs::batch_capture_paths(out, true, 1);
    if (!paths) return fail(paths.error());

    const auto states = tools::initial_worlds(**model, worlds);
    auto app = tools::show_worlds(*model, states, {}, {.width = tile, .height = tile, .batch = batched});
    if (!app) return fail(app.error());
    auto image = batched ? tools::take_capture(**app, (*app)->capture(velor_render::capture::CaptureTarget::batch_image(
                                                          camera_index)))
                         : tools::take_capture(**app, (*app)->capture_system_camera());
    (*app)->close();
    if (!image) return fail(image.error());
    const velor_pbr::RenderedImage target = batched ? std::move(*image) : repeat_in_tiles(*image, worlds, tiles);
    if (auto written = velor_pbr::write_png(paths->front(), target); !written) return fail(written.error());
    const uint32_t across = target.width / tile;
    std::printf("batch-render-demo: %u world(s) in %u x %u tiles of %u px on %s: %s (%ux%u)\n", worlds, across, across,
                tile, tools::device_name().c_str(), paths->front().c_str(), target.width, target.height);
    if (auto failed = asset_failures.failed()) return fail(*failed);
    return 0;
}
