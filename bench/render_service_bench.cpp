// The render service as a client drives it: 16 worlds of boxes_capsules
// synced every frame with one 320x240 system-camera capture, on the Vulkan
// device (lavapipe without a GPU). Prints frames per second at the client,
// the service frames each capture took from request to answer, and the
// frames an idle service updates in half a second (none); then 64 worlds of
// a box under a 64x64 camera synced with one batch image a frame.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "velor_log/runtime.hpp"
#include "velor_render/client.hpp"
#include "velor_render/transform.hpp"
#include "velor_utils/command_line.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

// MJCF box sizes are half extents, so a box of half height 0.2 centred at z = 0.2 starts resting
// on the plane. The 64x64 image size is set here, by the camera's resolution; the batch phase
// passes no size of its own.
constexpr std::string_view kCameraBox = R"(<mujoco><worldbody>
    <light pos="0 -1 3" dir="0 0.3 -1"/>
    <camera name="top" pos="0 0 3" resolution="64 64"/>
    <geom type="plane" size="1 1 0.1" rgba="0.3 0.3 0.3 1"/>
    <body name="box" pos="0 0 0.2"><freejoint/><geom type="box" size="0.3 0.3 0.2" rgba="0.8 0.1 0.1 1"/></body>
    </worldbody></mujoco>)";

// 64 worlds of a box under its 64x64 camera, every world's image in one batch capture a frame.
int batch_phase() {
    constexpr uint32_t kBatchWorlds = 64;
    constexpr int kFrames = 60;
    // The scene is parsed from a copy of the string's bytes, so this phase needs no model file.
    auto loaded = velorin::loader::SceneLoaderFromBuf{std::nullopt, std::vector<uint8_t>(kCameraBox.begin(), kCameraBox.end()),
                                                      velorin::loader::ModelFormat::Mjcf}
                      .try_load();
    if (!loaded) return 1;
    const auto model = std::make_shared<const velorin_core::model::Model>(std::move(*loaded));
    std::vector<velorin_core::data::InstanceState> worlds;
    std::vector<std::array<float, 3>> offsets;
    for (uint32_t w = 0; w < kBatchWorlds; ++w) {
        worlds.push_back(velorin_hl::data::make_data(*model));
        velorin::simulator::forward_kinematic(*model, worlds.back());
        // Worlds stand on a grid eight wide and 3 units apart: w = 13 lands at (15, 3, 0).
        offsets.push_back({3.0f * static_cast<float>(w % 8), 3.0f * static_cast<float>(w / 8), 0.0f});
    }
    // The pointers are taken only once worlds has its final size, since a push_back that
    // reallocates would leave them dangling. The frame loop changes the states in place, so the
    // same pointers serve each sync.
    std::vector<const velorin_core::data::InstanceState*> views;
    for (const auto& w : worlds) views.push_back(&w);
    velor_render::options::AppOptions options;
    options.headless = true;
    options.batch_enabled = true;
    auto app = velor_render::client::RenderApp::start(options);
    velor_render::load_model::LaunchRequest request;
    request.model = model;
    // The repeat count equals the number of offsets, one for each world.
    request.repeat = kBatchWorlds;
    request.scene_options = offsets;
    if (!app->launch(request)) return 1;
    // The clock starts after the launch, so the rate covers stepping, syncing and capturing but
    // not loading or start-up.
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < kFrames; ++f) {
        for (auto& world : worlds) {
            (void)velorin::simulator::step(*model, world);
            // Kinematics run again after the step, so the poses given to the sync belong to the
            // state the step produced.
            velorin::simulator::forward_kinematic(*model, world);
        }
        // The capture is requested before the sync, and its result is taken as soon as the sync
        // returns, with no waiting loop in between. Requesting it afterwards would leave nothing
        // for that sync to answer.
        auto task = app->capture(velor_render::capture::CaptureTarget::batch_image(0));
        if (!app->sync_worlds(*model, views, true)) return 1;
        auto taken = app->states().required<velor_render::capture::Captures>().try_take(task);
        // Both a missing result and a result that holds something other than an image end the run
        // with status 1.
        if (!taken.result || !std::holds_alternative<velor_pbr::RenderedImage>(*taken.result)) return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("render-service-bench: %u worlds of 64x64, one batch image a frame: %.1f frames/s\n", kBatchWorlds,
                kFrames / seconds);
    app->close();
    return 0;
}

constexpr const char* kUsage =
    "usage: render-service-bench\n"
    "The render service as a client drives it (16 worlds synced every frame with one 320x240 capture, then 64\n"
    "worlds under one 64x64 batch camera): frames per second, service frames per capture, idle frames.\n";

}  // namespace

int main(int argc, char** argv) {
    // Help is answered before logging, model loading or the device is touched.
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    (void)velor_log::runtime::initialize(velor_log::Level::Warn);
    constexpr uint32_t kWorlds = 16;
    constexpr int kFrames = 60;
    auto loaded = velorin::loader::load_model(std::filesystem::path(VELORIN_MODELS_DIR) / "boxes_capsules.kvr.json");
    if (!loaded) return 1;
    const auto model = std::make_shared<const velorin_core::model::Model>(std::move(*loaded));
    std::vector<velorin_core::data::InstanceState> worlds;
    std::vector<std::array<float, 3>> offsets;
    for (uint32_t w = 0; w < kWorlds; ++w) {
        worlds.push_back(velorin_hl::data::make_data(*model));
        velorin::simulator::forward_kinematic(*model, worlds.back());
        // The same layout as in the batch phase but four wide: w = 6 lands at (6, 3, 0).
        offsets.push_back({3.0f * static_cast<float>(w % 4), 3.0f * static_cast<float>(w / 4), 0.0f});
    }
    std::vector<const velorin_core::data::InstanceState*> views;
    // As in batch_phase, pointers are collected after the vector has stopped growing.
    for (const auto& w : worlds) views.push_back(&w);

    velor_render::options::AppOptions options;
    options.headless = true;
    velor_render::service::ServiceConfig config;
    config.width = 320;
    config.height = 240;
    // The counter is shared with the service. The local copy of the pointer below keeps it
    // readable here whatever becomes of config.
    config.frames = std::make_shared<std::atomic<uint64_t>>(0);
    const auto frames = config.frames;
    auto app = velor_render::client::RenderApp::start(options, config);
    velor_render::load_model::LaunchRequest request;
    request.model = model;
    request.repeat = kWorlds;
    request.scene_options = offsets;
    if (!app->launch(request)) return 1;

    uint64_t service_frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < kFrames; ++f) {
        for (auto& world : worlds) {
            (void)velorin::simulator::step(*model, world);
            velorin::simulator::forward_kinematic(*model, world);
        }
        // The counter is read just before the request and again after the sync returns, so the
        // difference is the service frames spent on one answer. A total of 120 over the 60 client
        // frames would print as 2.00.
        const uint64_t before = frames->load();
        auto task = app->capture_system_camera();
        if (!app->sync_worlds(*model, views, true)) return 1;
        service_frames += frames->load() - before;
        (void)app->states().required<velor_render::capture::Captures>().try_take(task);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("render-service-bench: %u worlds, one 320x240 capture a frame: %.1f frames/s, %.2f service frames "
                "from request to answer\n",
                kWorlds, kFrames / seconds, static_cast<double>(service_frames) / kFrames);
    // Nothing is requested or synced between this reading and the next, so an increase comes from
    // frames the service ran by itself.
    const uint64_t idle_before = frames->load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("render-service-bench: idle for 0.5 s: %llu service frames\n",
                static_cast<unsigned long long>(frames->load() - idle_before));
    // The first service is closed before batch_phase starts another. That phase's return value
    // becomes the exit status, so a failure there is reported as 1.
    app->close();
    return batch_phase();
}
