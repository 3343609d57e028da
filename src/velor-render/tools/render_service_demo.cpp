// A scene stepped in this process and shown by a headless render service:
// launch the worlds, step them, sync their poses, capture one PNG per world.
//
//     render-service-demo <scene file> [--worlds N] [--steps S] [--out DIR] [--batch]
//
// Each world starts at rest with its own dof velocities (0.2 rad/s more per
// world); a world's PNG is taken by its first scene camera, or by the system
// camera orbiting that world when the scene has none. With --batch the
// service batches its worlds and each scene camera's batch image (every
// world in its tile, drawn in one pass) goes to DIR/batch_world_capture_{i}.png.
// A scene asset that failed to load ends it with status 1 after the PNGs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "velor_log/runtime.hpp"
#include "velor_pbr/outputs/batch_save.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_render/client.hpp"
#include "velor_render/transform.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/data/make_data.hpp"

#include "tool_setup.hpp"
#include "velor_utils/command_line.hpp"

namespace {

using velor_render::tools::parse_count;
using velor_render::tools::take_capture;

constexpr const char* kUsage =
    "usage: render-service-demo <scene file> [--worlds N] [--steps S] [--out DIR] [--batch]\n";
constexpr const char* kAbout =
    "Steps the scene's worlds (each with its own start velocity) and shows them through a headless render\n"
    "service: one PNG per world in DIR (default .), taken by its first scene camera or the orbiting system\n"
    "camera; with --batch each scene camera's batch image goes to DIR/batch_world_capture_{i}.png.\n";
constexpr float kWorldSpacing = 3.0f;  // metres between neighbouring worlds

// Prints to stderr and returns the exit status 1, so an error path in main can be a single return
// statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "render-service-demo: %s\n", message.c_str());
    return 1;
}

}  // namespace

// Runs in a fixed order: read the arguments, step the worlds to the end, launch the service, sync
// the final poses, then capture. The service never sees the states between steps.
int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv))
        return velor_utils::command_line::print_usage(std::string(kUsage) + kAbout);
    (void)velor_log::runtime::initialize(velor_log::Level::Warn);
    // Made before the scene is loaded and asked after the last PNG is written, so a failed asset
    // changes the exit status but not which images are saved.
    const velor_render::tools::AssetFailures asset_failures;
    std::string scene;
    std::filesystem::path out_dir = ".";
    uint32_t worlds = 1;
    uint32_t steps = 100;
    bool batch = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Both options share one branch: the conditionals choose the upper bound, 256 worlds or
        // 1000000 steps, and the variable parse_count fills. That works because worlds and steps
        // have the same type. The lower bound is 1 for both.
        if (arg == "--worlds" || arg == "--steps") {
            if (i + 1 >= argc ||
                !parse_count(argv[i + 1], 1, arg == "--worlds" ? 256 : 1000000, arg == "--worlds" ? worlds : steps)) {
                return fail(std::string(arg) + " needs a count\n" + kUsage);
            }
            ++i;
        } else if (arg == "--batch") {
            batch = true;
        } else if (arg == "--out") {
            if (i + 1 >= argc) return fail(std::string("--out needs a folder\n") + kUsage);
            out_dir = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            // Comes after the known options, so whatever else starts with a dash is refused rather
            // than taken for the scene file.
            return fail("unknown option " + std::string(arg) + "\n" + kUsage);
        } else if (scene.empty()) {
            scene = arg;
        } else {
            // A second plain argument; just one scene file is accepted.
            return fail(kUsage);
        }
    }
    if (scene.empty()) return fail(kUsage);

    auto loaded = velorin::loader::load_model(velor_render::tools::scene_path(scene));
    if (!loaded) return fail(common_compiler::error::display(loaded.error()));
    // Shared and const, because the stepping here and the launch request below use the same model.
    const auto model = std::make_shared<const velorin_core::model::Model>(std::move(*loaded));
    std::vector<velorin_core::data::InstanceState> states;
    std::vector<std::array<float, 3>> offsets;
    for (uint32_t w = 0; w < worlds; ++w) {
        states.push_back(velorin_hl::data::make_data(*model));
        // Every dof of world w starts at 0.2 * w, so world 0 gets zero velocity and world 3 gets
        // 0.6. World 3 is also placed at x = 9, three spacings from world 0.
        auto& dofs = states.back().get_mut<velorin_core::data::DofKinematics>();
        for (float& v : dofs.vel) v = 0.2f * static_cast<float>(w);
        offsets.push_back({kWorldSpacing * static_cast<float>(w), 0.0f, 0.0f});
    }
    for (auto& state : states) {
        if (auto stepped = velorin::simulator::step_n(*model, state, steps); !stepped) return fail(stepped.error());
        // Has to follow the last step, so that the poses sent by sync_worlds belong to the final
        // dof positions.
        velorin::simulator::forward_kinematic(*model, state);
    }

    velor_render::options::AppOptions options;
    options.headless = true;
    options.batch_enabled = batch;
    auto app = velor_render::client::RenderApp::start(options);
    velor_render::load_model::LaunchRequest request;
    request.model = model;
    // The repeat count, the offsets and the states all have one entry per world in the same order;
    // index w means the same world in each of them, and in the captures.
    request.repeat = worlds;
    request.scene_options = offsets;
    if (auto launched = app->launch(request); !launched) return fail(launched.error().message);
    // These point into states, which must not grow or be moved from while the views are in use.
    std::vector<const velorin_core::data::InstanceState*> views;
    for (const auto& state : states) views.push_back(&state);
    // The launch comes first because there must be worlds to update, and the captures come after
    // it so that they show the stepped poses.
    if (auto synced = app->sync_worlds(*model, views); !synced) return fail(synced.error().message);

    const auto* cameras = velorin::plugins::camera::cameras(*model);
    // The pointer can be null and the list can be empty; both count as a scene without cameras.
    // The flag is tested before cameras is dereferenced below.
    const bool scene_cameras = cameras != nullptr && !cameras->cameras.empty();
    if (batch) {
        if (!scene_cameras) return fail("--batch needs a scene with a camera");
        auto paths = velor_pbr::outputs::batch_capture_paths(out_dir.string(), true, cameras->cameras.size());
        if (!paths) return fail(paths.error());
        // The index c picks both the path and the scene camera, as one path was asked for per
        // camera. Each image holds all the worlds, so there is no loop over worlds here.
        for (size_t c = 0; c < paths->size(); ++c) {
            auto image = take_capture(*app, app->capture(velor_render::capture::CaptureTarget::batch_image(c)));
            if (!image) return fail("camera " + std::to_string(c) + ": " + image.error());
            if (auto written = velor_pbr::write_png((*paths)[c], *image); !written) return fail(written.error());
            std::printf("render-service-demo: %u world(s) of camera %zu after %u steps in one batch: %s (%ux%u)\n",
                        worlds, c, steps, (*paths)[c].c_str(), image->width, image->height);
        }
        app->close();
        if (auto failed = asset_failures.failed()) return fail(*failed);
        return 0;
    }
    // With an error code the call does not throw. An existing folder is fine, and one that could
    // not be made shows up as a failed write_png below.
    std::error_code made;
    std::filesystem::create_directories(out_dir, made);
    for (uint32_t w = 0; w < worlds; ++w) {
        if (!scene_cameras) {
            // There is one system camera for all worlds, so it is aimed again before each capture.
            // For world 2 it looks at (6, 0, 0.5), the world's own offset raised by half a metre.
            velor_render::camera::OrbitView view;
            view.look_at = {offsets[w][0], offsets[w][1], 0.5f};
            view.distance = 2.5f;
            view.elevation = -30.0f;
            view.azimuth = 90.0f;
            app->set_system_camera_view(view);
        }
        // Camera 0 is the scene's first camera, taken from world w's own copy; without one, the
        // system camera aimed just above is used.
        auto taken = take_capture(*app, scene_cameras ? app->capture_scene_camera(w, 0) : app->capture_system_camera());
        if (!taken) return fail("world " + std::to_string(w) + ": " + taken.error());
        const velor_pbr::RenderedImage& image = *taken;
        const std::string path = (out_dir / ("world" + std::to_string(w) + ".png")).string();
        if (auto written = velor_pbr::write_png(path, image); !written) return fail(written.error());
        std::printf("render-service-demo: world %u after %u steps: %s (%ux%u)\n", w, steps, path.c_str(), image.width,
                    image.height);
    }
    app->close();
    if (auto failed = asset_failures.failed()) return fail(*failed);
    return 0;
}
