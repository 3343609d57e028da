/*
 * Runs an app inside a native window: the plug-in's build step prepares the primary window entity
 * and installs a runner, and that runner owns the frame loop. Each frame polls the window, records
 * the UI, updates the app, and then composes the UI over either a backdrop fill or a camera image
 * before presenting it. The UI context is shared by the window backend, the UI pass and the app
 * update, so code that touches it holds the context lock. Camera images come from the render
 * world's results and may be absent, in which case the frame is still composed.
 */
#include "render_toolkit/window/window_plugin.hpp"

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/batch_render/display.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/ui/context_lock.hpp"
#include "render_toolkit/ui/imgui_pass.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "render_toolkit/window/frame_host.hpp"
#include "render_toolkit/window/glfw_window.hpp"
#include "velor_app/window.hpp"
#include "velor_gpu/device.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/png_file.hpp"

namespace render_toolkit::window {

namespace {

constexpr std::string_view kTarget = "render_toolkit::window";

// Logged here and carried to the run's caller, which may report it in its own terms.
template <typename Error>
velor_app::AppExit failed(const Error& error) {
    std::string reason = fmt::format("{}", error);
    velor_log::error(kTarget, "{}", reason);
    return velor_app::AppExit{1, std::move(reason)};
}

struct ContextScope {
    ContextScope() : context(ui::create_context()) {}
    ~ContextScope() { ui::destroy_context(context); }
    ImGuiContext* context;
};

// Every drawn camera's image into the UI's textures, each camera keeping its texture.
void publish_camera_textures(velor_app::App& app, ui::ImGuiPass& pass, const app::RenderedViews* rendered) {
    CameraTextures& textures = app.world().init_resource<CameraTextures>();
    // Building a fresh map drops cameras that drew nothing this frame; with no rendered views at
    // all, it ends up empty.
    std::unordered_map<velor_app::Entity, CameraTextures::Shown> next;
    if (rendered != nullptr) {
        for (const auto& [camera, image] : rendered->images) {
            if (image.width == 0 || image.height == 0) continue;
            const auto old = textures.by_camera.find(camera);
            // A camera without an earlier entry passes null here, while a known one hands its
            // previous texture back to the pass.
            const ImTextureID reuse = old != textures.by_camera.end() ? old->second.texture : nullptr;
            next[camera] = {pass.set_texture(image, reuse), image.width, image.height};
        }
    }
    textures.by_camera = std::move(next);
}

// The image of the highest-ordered window or display camera that fills the window, else none.
const velor_pbr::RenderedImage* window_camera_image(velor_app::World& world, const app::RenderedViews* rendered,
                                                    uint32_t width, uint32_t height) {
    // The result points into the rendered views' own map, so it is good only while that map stays
    // unchanged.
    if (rendered == nullptr) return nullptr;
    const velor_pbr::RenderedImage* shown = nullptr;
    int32_t shown_order = 0;
    for (const velor_app::Entity camera : world.with<Camera>()) {
        if (!world.has<WindowCamera>(camera) && !world.has<batch_render::types::DisplayMultiView>(camera)) continue;
        const auto found = rendered->images.find(camera);
        const int32_t order = world.get<Camera>(camera)->order;
        // The size must match exactly, and the null test lets a first match with a negative order
        // through. The strict comparison keeps the earlier camera on a tie: with orders 0, 5, 5
        // the first 5 wins.
        if (found != rendered->images.end() && found->second.width == width && found->second.height == height &&
            (shown == nullptr || order > shown_order)) {
            shown = &found->second;
            shown_order = order;
        }
    }
    return shown;
}

}  // namespace

// An empty result means the next frame starts without waiting for events, which is also what
// happens when no update settings exist.
std::optional<std::chrono::nanoseconds> wait_before_next_frame(velor_app::World& world, bool focused) {
    const auto* updates = world.resource<velor_app::WindowUpdateSettings>();
    const velor_app::UpdateMode mode = updates == nullptr ? velor_app::UpdateMode::continuous()
                                       : focused          ? updates->focused_mode
                                                          : updates->unfocused_mode;
    // A frame that asked for another one is followed by it at once.
    velor_app::RepaintRequest* repaint = world.resource_mut<velor_app::RepaintRequest>();
    // The request is cleared before the mode is looked at, so one made in continuous mode does not
    // linger and cancel a later reactive wait.
    const bool again = repaint != nullptr && std::exchange(repaint->requested, false);
    if (mode.kind != velor_app::UpdateMode::Kind::Reactive || again) return std::nullopt;
    return mode.wait;
}

velor_app::AppExit run_window_loop(velor_app::App& a, const WindowSettings& settings) {
    a.finish();
    // Declared before the window, device and pass, so it is destroyed after them and the context
    // outlives everything that uses it.
    const ContextScope imgui;
    // The window's ImGui backend belongs to this loop's context.
    auto opened = [&] {
        const ui::ContextLock lock(imgui.context);
        return GlfwWindow::open(a, settings.title, settings.width, settings.height);
    }();
    if (!opened) return failed(opened.error());
    GlfwWindow& window = **opened;
    auto device = velor_gpu::Device::create();
    if (!device) return failed(device.error());
    auto pass = [&] {
        const ui::ContextLock lock(imgui.context);
        if (const UiFonts* fonts = a.world().resource<UiFonts>(); fonts != nullptr && fonts->install) {
            fonts->install(a.world());
        }
        return ui::ImGuiPass::create(**device);
    }();
    if (!pass) return failed(pass.error());
    bool icon_shown = false;
    // Whole microseconds per frame: 60 fps gives 16666. An unset or zero rate leaves the loop
    // unpaced and avoids dividing by zero.
    const auto frame_time = settings.fps && *settings.fps > 0
                                ? std::optional(std::chrono::microseconds(1000000 / *settings.fps))
                                : std::nullopt;
    // Without a frame limit the loop runs until polling fails or the app asks to exit; a limit of
    // 0 skips it entirely.
    for (uint32_t frame = 0; !settings.frames || frame < *settings.frames; ++frame) {
        const auto started = std::chrono::steady_clock::now();
        if (!window.poll()) break;
        const ImDrawData* draw = nullptr;
        {
            const ui::ContextLock lock(imgui.context);
            // The atlas changes only between frames.
            if (const UiFonts* fonts = a.world().resource<UiFonts>();
                fonts != nullptr && fonts->rebuild && fonts->rebuild(a.world())) {
                (*pass)->upload_font_atlas();
            }
            ImGui::NewFrame();
            // The UI runs ahead of the app update, so what it changes in the world is there for
            // the same frame's update.
            ui::run_ui_pass(a);
            ImGui::Render();
            a.update();
            // ImGui keeps this data valid until the next NewFrame, which is why it can be drawn
            // after the lock is released.
            draw = ImGui::GetDrawData();
        }
        // The frame in which an exit is requested is neither composed nor presented.
        if (a.exit_requested()) break;
        // The icon may be added at any time during the run, but only the first one found is
        // applied.
        if (const auto* icon = a.world().resource<WindowIcon>(); icon != nullptr && !icon_shown) {
            window.set_icon(icon->width, icon->height, icon->rgba);
            icon_shown = true;
        }
        const app::RenderedViews* rendered =
            a.render() != nullptr ? a.render()->world().resource<app::RenderedViews>() : nullptr;
        publish_camera_textures(a, **pass, rendered);
        const uint32_t width = window.width(), height = window.height();
        const Backdrop* backdrop = a.world().resource<Backdrop>();
        auto composed = backdrop != nullptr && backdrop->fill
                            ? (*pass)->render(*draw, *backdrop->fill)
                            : (*pass)->render(*draw, window_camera_image(a.world(), rendered, width, height));
        // A failed compose or present costs just this frame; the loop carries on.
        if (!composed) {
            velor_log::error(kTarget, fmt::runtime(kFrameFailed), composed.error());
        } else if (auto presented = window.present(*composed); !presented) {
            velor_log::error(kTarget, fmt::runtime(kFrameFailed), presented.error());
        }
        // An idle editor would otherwise show a quick click up to its whole wait later.
        const bool release_pending = window.ui_release_pending();
        // The call is made even when a release is pending, so the repaint request is consumed
        // either way and only the wait is skipped.
        if (const auto wait = wait_before_next_frame(a.world(), window.focused()); wait && !release_pending) {
            window.wait_events(*wait);
        }
        // Measured from the frame's start, so work and event waits count: at 60 fps, 10 ms of work
        // leaves about 6.7 ms of sleep, and an overrun leaves none.
        if (frame_time) std::this_thread::sleep_until(started + *frame_time);
    }
    // Taken after the loop however it ended; a failure here replaces the app's own exit result.
    if (settings.screenshot) {
        auto shot = window.screenshot();
        if (!shot) return failed(shot.error());
        if (auto written = velor_pbr::write_png(*settings.screenshot, *shot); !written) return failed(written.error());
    }
    return a.exit_requested().value_or(velor_app::AppExit{});
}

void WindowPlugin::build(velor_app::App& app) {
    app.add_plugin_if_not(std::make_unique<InputPlugin>());
    app.world().init_resource<velor_app::WindowUpdateSettings>();
    // The primary window exists from the build on, so that other plug-ins can
    // set it up before the native window is made from it.
    if (!primary_window_entity(app.world())) {
        // An existing primary window entity is left as it is.
        app.world().spawn_with(Window{settings_.width, settings_.height}, PrimaryWindow{}, NativeWindowRequests{},
                               NativeWindowInfo{settings_.title, true, false}, velor_app::WindowFrameSettings{});
    }
    app.add_plugin_if_not(std::make_unique<ui::UiContextPlugin>());
    // The runner holds its own copy of the settings, so it does not depend on the plug-in object
    // staying alive.
    app.set_runner([settings = settings_](velor_app::App& a) { return run_window_loop(a, settings); });
}

}  // namespace render_toolkit::window
