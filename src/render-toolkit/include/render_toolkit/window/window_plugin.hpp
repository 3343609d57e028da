#pragma once
// The windowing layer as a plug-in: it adds the input resources and the
// primary window entity, and makes the application's runner a loop that
// finishes the plug-ins, opens the native window from that entity with its
// Dear ImGui context, and every frame feeds the events into the input
// resources, draws the UI pass and runs one update inside the context,
// shows the cameras' images (frame_host.hpp) and presents the composed
// frame, then waits for the next frame as the window update settings say
// (polling while continuous, waiting up to the reactive wait otherwise, not
// at all after a frame that requested a repaint or whose UI has a mouse
// release still to see) and, with a frame-rate
// target, no sooner than that target allows, until the window closes,
// a system asks to exit or the frame count is reached.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velor_app/app.hpp"

namespace render_toolkit::window {

struct WindowSettings {
    std::string title;
    uint32_t width = 1280;
    uint32_t height = 720;
    bool vsync = true;
    bool any_thread = false;  // the loop may run off the process's main thread
    std::optional<uint32_t> frames;         // stop after this many frames
    std::optional<std::string> screenshot;  // PNG of the window as the X server holds it, at the end
    std::optional<uint32_t> fps;            // frames start no more often than this
};

inline constexpr std::string_view kFrameFailed = "frame not shown: {}";

// A resource: the window's icon, tightly packed RGBA; shown once present.
struct WindowIcon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// How long the loop may wait for an event before the next frame (none: it
// polls), by the window update settings; a repaint request is used up here.
std::optional<std::chrono::nanoseconds> wait_before_next_frame(velor_app::World& world, bool focused);

// The loop itself (the plug-in's runner): exit 1 when no window or device opens.
velor_app::AppExit run_window_loop(velor_app::App& app, const WindowSettings& settings);

class WindowPlugin final : public velor_app::Plugin {
public:
    explicit WindowPlugin(WindowSettings settings) : settings_(std::move(settings)) {}
    std::string_view name() const override { return "render_toolkit::window::WindowPlugin"; }
    void build(velor_app::App& app) override;
    const WindowSettings& settings() const { return settings_; }

private:
    WindowSettings settings_;
};

}  // namespace render_toolkit::window
