/*
 * Turns a tool's command line into a running scene and then into an image. The parsed counts,
 * camera name and scene path feed the later steps: the loaded model has its cameras resized before
 * it becomes a shared constant, and states, grid offsets and framing are all derived from that
 * model. The service launches the model first and is then given the world states, after which
 * captures can be taken from it. Expected failures come back as optional text or as a Result.
 */
#include "tool_setup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common_compiler/error.hpp"
#include "velor_app/asset/server.hpp"
#include "velor_gpu/device.hpp"
#include "velor_log/runtime.hpp"
#include "velor_utils/format.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/compile/worldbound.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velor_render::tools {
using korvane_math::Vec3;

bool parse_count(const char* text, uint32_t low, uint32_t high, uint32_t& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // An empty text leaves end at text, and "12x" stops at the x, so both are refused. A number
    // too big for strtoul comes back as ULONG_MAX and fails the range test. Since out is written
    // only after this line, a refused count leaves the caller's default in place.
    if (end == text || *end != '\0' || value < low || value > high) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

std::optional<std::string> parse_tool_arguments(int argc, char** argv, const ToolOptions& options, const char* usage,
                                                ToolArguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An --msaa the tool has not enabled selects no target, so it falls through to the
        // unknown-option branch like a misspelt flag.
        uint32_t* target = arg == "--worlds"                 ? &arguments.worlds
                           : arg == "--width"                ? &arguments.width
                           : arg == "--height"               ? &arguments.height
                           : arg == "--msaa" && options.msaa ? &arguments.msaa
                                                             : nullptr;
        if (target != nullptr) {
            // The limits differ by option: "--worlds 5000" is refused while "--width 5000" passes.
            // Testing i + 1 first keeps a trailing option from reading past the arguments.
            if (i + 1 >= argc || !parse_count(argv[i + 1], 1, arg == "--worlds" ? 4096 : 16384, *target)) {
                return std::string(arg) + " needs a count\n" + usage;
            }
            ++i;
        } else if (arg == "--camera" || (arg == "--out" && options.out)) {
            // The next argument is taken whatever it looks like, so "--camera --out" names a
            // camera "--out".
            if (i + 1 >= argc) return std::string(arg) + " needs a value\n" + usage;
            (arg == "--camera" ? arguments.camera : arguments.out) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option " + std::string(arg) + "\n" + usage;
        } else {
            // An empty argument also lands here, because the branch above tests for emptiness
            // before it reads arg[0].
            arguments.positional.emplace_back(arg);
        }
    }
    // Nothing returned means success. How many positional arguments are needed is left to the
    // caller, and after an error the fields parsed so far keep their new values.
    return std::nullopt;
}

std::filesystem::path scene_path(const std::string& path) {
    // A path that does not resolve (a missing file) goes on as given: the loader reports it.
    std::error_code error;
    // The error_code overload reports an unresolvable path through error instead of throwing.
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? std::filesystem::path(path) : canonical;
}

AssetFailures::AssetFailures() {
    // With no log controller nothing is registered, so the count stays at zero and failed()
    // reports nothing. counter_ is already built here, as members are initialised before the
    // constructor body.
    if (const auto* controller = velor_log::runtime::controller()) registration_ = controller->register_sink(counter_);
}

std::optional<std::string> AssetFailures::failed() const {
    if (count() == 0) return std::nullopt;
    // The count is read a second time and may have grown since the test, but it never falls, so
    // the message cannot say zero.
    return fmt::format(fmt::runtime(kAssetsFailed), count());
}

void AssetFailures::Counter::on_record(const velor_log::sink::LogRecord& record) {
    if (record.level == velor_log::Level::Error && record.target == velor_app::asset::kAssetTarget) ++failures;
}

velor_utils::Result<std::shared_ptr<const velorin_core::model::Model>> open_scene(const std::string& path,
                                                                                  uint32_t width, uint32_t height) {
    auto model = velorin::loader::load_model(scene_path(path));
    if (!model) return velor_utils::error(common_compiler::error::display(model.error()));
    // The sizes are set while the model is still mutable, as callers only receive it as const. A
    // model without the camera component is returned unchanged.
    if (auto* cameras = velorin::plugins::camera::cameras_mut(*model)) {
        const velorin::plugins::camera::ImageTarget size{width, height};
        cameras->free_camera.render_target = size;
        for (auto& camera : cameras->cameras) {
            camera.render_target = size;
            camera.resolution = std::pair<uint64_t, uint64_t>{width, height};
        }
    }
    return std::make_shared<const velorin_core::model::Model>(std::move(*model));
}

velor_utils::Result<uint64_t> scene_camera(const velorin_core::model::Model& model, std::string_view name) {
    const auto* cameras = velorin::plugins::camera::cameras(model);
    if (cameras != nullptr) {
        if (const auto found = cameras->by_name.find(std::string(name)); found != cameras->by_name.end()) {
            return found->second;
        }
    }
    // A model with no camera component and one that lacks this name end in the same error.
    return velor_utils::error(fmt::format(fmt::runtime(kCameraNotFound), velor_utils::format::quoted(name)));
}

std::vector<velorin_core::data::InstanceState> initial_worlds(const velorin_core::model::Model& model,
                                                              uint32_t worlds) {
    std::vector<velorin_core::data::InstanceState> states;
    for (uint32_t w = 0; w < worlds; ++w) {
        states.push_back(velorin_hl::data::make_data(model));
        // Runs on the element already stored in the vector, so each world owns its own state and
        // no copy is needed afterwards.
        velorin::simulator::forward_kinematic(model, states.back());
    }
    return states;
}

std::vector<std::array<float, 3>> grid_offsets(const velorin_core::model::Model& model, uint32_t n) {
    const auto& bound = model.get<velorin_hl::compile::worldbound::WorldBound>();
    // One spacing serves both axes: a bound of 2 by 4 gives 6, and one of 0.2 by 0.2 gives the
    // floor of 1, which keeps tiny or flat models apart.
    const float spacing = std::max(1.5f * std::max(bound.max[0] - bound.min[0], bound.max[1] - bound.min[1]), 1.0f);
    // Five worlds give ceil(2.24) = 3 columns, so world 4 sits in column 1 of row 1. For n = 0
    // there are no columns, but the loop that divides by them does not run.
    const uint32_t columns = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<float>(n))));
    std::vector<std::array<float, 3>> offsets;
    for (uint32_t w = 0; w < n; ++w) {
        offsets.push_back({spacing * static_cast<float>(w % columns), spacing * static_cast<float>(w / columns), 0.0f});
    }
    return offsets;
}

velor_render::camera::OrbitView framing(const velorin_core::model::Model& model,
                                        const std::vector<std::array<float, 3>>& offsets) {
    const auto& bound = model.get<velorin_hl::compile::worldbound::WorldBound>();
    // Starting from the unshifted bound means empty offsets frame a single world at the origin.
    Vec3 low = bound.min;
    Vec3 high = bound.max;
    for (const auto& o : offsets) {
        const Vec3 offset{{o[0], o[1], o[2]}};
        for (int a = 0; a < 3; ++a) {
            // Each offset is added to the model's own bound, not to the growing box, so shifts do
            // not accumulate. With x from -1 to 1 and offsets 0 and 6, the box spans -1 to 7.
            low[a] = std::min(low[a], bound.min[a] + offset[a]);
            high[a] = std::max(high[a], bound.max[a] + offset[a]);
        }
    }
    float fovy = 45.0f;
    velor_render::camera::OrbitView view;
    view.azimuth = 90.0f;
    view.elevation = -45.0f;
    if (const auto* cameras = velorin::plugins::camera::cameras(model)) {
        fovy = cameras->free_camera.fovy;
        view.azimuth = cameras->azimuth;
        view.elevation = cameras->elevation;
    }
    // The orbit looks at the middle of the joint box. Its distance is half the box's diagonal over
    // the tangent of half the field of view, converted to radians: a diagonal of 10 at 90 degrees
    // gives 5.
    const Vec3 centre = 0.5f * (low + high);
    view.look_at = {centre[0], centre[1], centre[2]};
    // As the core places its system camera around one world's bound.
    view.distance = 0.5f * korvane_math::norm(high - low) / std::tan(0.5f * fovy * 0.017453292f);
    return view;
}

velor_utils::Result<std::unique_ptr<velor_render::client::RenderApp>> show_worlds(
    const std::shared_ptr<const velorin_core::model::Model>& model,
    const std::vector<velorin_core::data::InstanceState>& worlds, const std::vector<std::array<float, 3>>& offsets,
    const ServiceSettings& settings) {
    velor_render::options::AppOptions options;
    options.headless = true;
    options.batch_enabled = settings.batch;
    velor_render::service::ServiceConfig config;
    config.width = settings.width;
    config.height = settings.height;
    config.msaa = settings.msaa;
    auto app = velor_render::client::RenderApp::start(options, std::move(config));
    velor_render::load_model::LaunchRequest request;
    request.model = model;
    // One copy of the model is launched per state, so offsets that are not empty must hold one
    // entry per world.
    request.repeat = worlds.size();
    request.scene_options =
        offsets.empty() ? std::vector<std::array<float, 3>>(worlds.size(), {0.0f, 0.0f, 0.0f}) : offsets;
    // Ambient occlusion needs single-sampled images.
    request.render_settings.enable_ssao = settings.msaa <= 1;
    // Each world lit by its own lights, as its own camera sees it.
    request.render_settings.share_lights_between_envs = false;
    if (auto launched = app->launch(request); !launched) return velor_utils::error(launched.error().message);
    std::vector<const velorin_core::data::InstanceState*> views;
    // The loop variable must be a reference: the pointers have to refer to the caller's states,
    // which outlive the sync call, and not to a per-iteration copy.
    for (const auto& world : worlds) views.push_back(&world);
    if (auto synced = app->sync_worlds(*model, views); !synced) return velor_utils::error(synced.error().message);
    return app;
}

velor_utils::Result<velor_pbr::RenderedImage> take_capture(velor_render::client::RenderApp& app,
                                                           const velor_render::capture::CaptureTask& task) {
    // Synchronising comes before the take, and a failure here returns without touching the
    // capture.
    if (auto synced = app.sync(true); !synced) return velor_utils::error(synced.error().message);
    auto taken = app.states().required<velor_render::capture::Captures>().try_take(task);
    if (!taken.result) return velor_utils::error(std::string("capture closed"));
    // The failure alternative is ruled out first, since std::get below throws if the variant holds
    // something other than an image.
    if (const auto* failure = std::get_if<velor_render::capture::CaptureFailure>(&*taken.result)) {
        return velor_utils::error(failure->message);
    }
    return std::get<velor_pbr::RenderedImage>(*taken.result);
}

std::string device_name() {
    auto device = velor_gpu::Device::create();
    // The name is copied into a string before the temporary device goes away. A failed creation
    // gives the text "no device" instead of an error.
    return device ? std::string((*device)->name()) : std::string("no device");
}

}  // namespace velor_render::tools
