#pragma once
// The window layer: one GLFW window whose keys, buttons, cursor and wheel
// fill the toolkit's input resources (and Dear ImGui's, through its GLFW
// backend), and which shows finished RGBA frames. The device layer renders
// headless, so frames reach the X11 window from the CPU.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

struct GLFWwindow;

namespace render_toolkit::window {

inline constexpr std::string_view kNoWindow = "cannot open a window: {}";
inline constexpr std::string_view kFrameDoesNotFit = "frame {}x{} does not fit the window {}x{}";
inline constexpr std::string_view kX11ImageFailed = "{} failed";

class GlfwWindow {
public:
    // Takes the app's primary window entity (created with the entity's
    // WindowFrameSettings) or, without one, spawns it, and keeps it current;
    // the app needs InputPlugin. The current ImGui context (if any) gets its
    // GLFW input too.
    static velor_utils::Result<std::unique_ptr<GlfwWindow>> open(velor_app::App& app, const std::string& title,
                                                                  uint32_t width, uint32_t height);
    ~GlfwWindow();
    GlfwWindow(const GlfwWindow&) = delete;
    GlfwWindow& operator=(const GlfwWindow&) = delete;

    // Polls events into the input resources and the window entity, and
    // carries out a changed window mode; false once closing.
    bool poll();
    // Blocks until an event comes or the time is up; the next poll reads it.
    void wait_events(std::chrono::nanoseconds longest);
    // Whether the UI last saw a mouse button held that has been let go since:
    // a click quicker than a frame, whose release only the next frame shows.
    bool ui_release_pending() const;
    bool focused() const;
    // The native frame as GLFW reports it.
    bool decorated() const;
    bool transparent() const;
    // RGBA pixels of width x height (others are ignored).
    void set_icon(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
    // Shows an image of the window's physical size (others are refused).
    velor_utils::Result<void> present(const velor_pbr::RenderedImage& image);
    // The window's pixels as the X server holds them (RGBA).
    velor_utils::Result<velor_pbr::RenderedImage> screenshot() const;

    uint32_t width() const;
    uint32_t height() const;

    struct State;

private:
    explicit GlfwWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace render_toolkit::window
