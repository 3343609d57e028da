// The render service as a client drives it: 16 worlds of boxes_capsules
// synced every frame with one 320x240 system-camera capture, on the Vulkan
// device (lavapipe without a GPU). Prints frames per second at the client,
// the service frames each capture took from request to answer, and the
// frames an idle service updates in half a second (none).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "velor_log/runtime.hpp"
#include "velor_render/client.hpp"
#include "velor_render/transform.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"

int main() {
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
        offsets.push_back({3.0f * static_cast<float>(w % 4), 3.0f * static_cast<float>(w / 4), 0.0f});
    }
    std::vector<const velorin_core::data::InstanceState*> views;
    for (const auto& w : worlds) views.push_back(&w);

    velor_render::options::AppOptions options;
    options.headless = true;
    velor_render::service::ServiceConfig config;
    config.width = 320;
    config.height = 240;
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
    const uint64_t idle_before = frames->load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("render-service-bench: idle for 0.5 s: %llu service frames\n",
                static_cast<unsigned long long>(frames->load() - idle_before));
    app->close();
    return 0;
}
