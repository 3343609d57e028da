#pragma once
// The windowing layer as a plug-in: it adds the input resources and the
// primary window entity, and makes the application's runner a loop that
// finishes the plug-ins, opens the native window from that entity, feeds
// each frame's events into the input resources, runs one update, and waits
// for the next frame as the window update settings say (polling while
// continuous, waiting up to the reactive wait otherwise, not at all after a
// frame that requested a repaint), until the window closes or a system asks
// to exit.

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
};

// A resource: the window's icon, tightly packed RGBA; shown once present.
struct WindowIcon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// How long the loop may wait for an event before the next frame (none: it
// polls), by the window update settings; a repaint request is used up here.
std::optional<std::chrono::nanoseconds> wait_before_next_frame(velor_app::World& world, bool focused);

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
