// Renders many worlds of a scene file in one batch pass, each into its tile
// of one square target, and saves the target through a capture request.
//
//     batch-render-demo <scene file> --out DIR [--worlds N] [--width W] [--height H] [--camera NAME]
//
// Without --camera every world is seen by the free camera framing one world;
// with it, each world by its own camera of that name. DIR is created when
// missing; the image goes to DIR/batch_world_capture_0.png.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_log/runtime.hpp"
#include "velor_pbr/outputs/batch_plan.hpp"
#include "velor_pbr/outputs/batch_save.hpp"
#include "velor_pbr/outputs/capture.hpp"
#include "tool_setup.hpp"
#include "velorin_render/model_visuals.hpp"

namespace {

constexpr const char* kUsage =
    "usage: batch-render-demo <scene file> --out DIR [--worlds N] [--width W] [--height H] [--camera NAME]\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "batch-render-demo: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    (void)velor_log::runtime::initialize(velor_log::Level::Warn);
    velorin_render::tools::ToolArguments arguments{.worlds = 4, .width = 128, .height = 128};
    if (auto wrong = velorin_render::tools::parse_tool_arguments(argc, argv, {.out = true}, kUsage, arguments)) {
        return fail(*wrong);
    }
    const auto& [positional, camera, out, worlds, width, height, msaa] = arguments;
    if (positional.size() != 1 || out.empty()) return fail(kUsage);

    velorin_render::tools::ToolScene scene;
    if (auto wrong = velorin_render::tools::open_scene(positional[0], scene)) return fail(*wrong);
    const velorin_core::model::Model& model = *scene.model;
    velor_gpu::Device& device = *scene.device;
    velor_pbr::Renderer& renderer = *scene.renderer;
    auto visuals = velorin_render::ModelVisuals::create(model, renderer);
    if (!visuals) return fail(visuals.error());

    const auto states = velorin_render::tools::initial_worlds(model, worlds);
    // Every world in its own frame: its tile's camera sits in it.
    const velor_pbr::Frame frame = visuals->frame(states, {});
    std::vector<velor_pbr::Camera> cameras;
    // Tone-mapped as the scene's single captures are.
    const velor_pbr::View framing = visuals->system_view(frame, worlds, width, height);
    if (camera.empty()) {
        // The worlds lie on top of each other: framing them all frames one.
        cameras.assign(worlds, framing.camera);
    } else {
        auto views = visuals->scene_views(states, {}, camera, width, height);
        if (!views) return fail(views.error());
        for (const velor_pbr::View& view : *views) cameras.push_back(view.camera);
    }
    const uint32_t tiles = velor_pbr::outputs::tiles_per_side(worlds);
    auto batch =
        renderer.render_batch(frame, cameras, {width, height, tiles, velor_pbr::outputs::BatchOutputMode::Rgb,
                                               framing.tone_mapping});
    if (!batch) return fail(batch.error());
    auto paths = velor_pbr::outputs::batch_capture_paths(out, true, 1);
    if (!paths) return fail(paths.error());

    // The batch target as its camera's output on the device, captured and saved.
    namespace outputs = velor_pbr::outputs;
    const uint32_t side = batch->layout.texture_size;
    const velor_gpu::Image target(
        device, velor_gpu::ImageDesc{.width = side,
                                       .height = side,
                                       .format = VK_FORMAT_R8G8B8A8_UNORM,
                                       .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT});
    velor_gpu::upload_image(device, target, std::as_bytes(std::span(batch->target.rgba)));
    auto flow = outputs::CaptureFlow::create(device);
    if (!flow) return fail(flow.error());
    const outputs::CaptureCameras sources{{0, outputs::CaptureSource{.width = side, .height = side, .color = &target}}};
    std::filesystem::remove(paths->front());
    (*flow)->save_image(0, paths->front());
    bool delivered = false;
    for (int frame = 0; frame < 10000 && !delivered; ++frame) {
        (*flow)->clear_captures();
        delivered = !(*flow)->trigger_captures().empty();
        (*flow)->extract_captures();
        (*flow)->prepare_captures(sources);
        (*flow)->submit_capture_commands();
        (*flow)->collect_captures();
        (*flow)->compile_queued_pipelines();
        if (!delivered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!std::filesystem::exists(paths->front())) return fail("the batch target's capture was not saved");
    std::printf("batch-render-demo: %u world(s) in %u x %u tiles of %u px on %s: %s (%ux%u)\n", worlds, tiles, tiles,
                batch->layout.tile_size, std::string(device.name()).c_str(), paths->front().c_str(),
                batch->layout.texture_size, batch->layout.texture_size);
    return 0;
}
