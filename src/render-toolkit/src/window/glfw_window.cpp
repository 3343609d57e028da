/*
 * Opens a GLFW window without a graphics API, feeds its input into the app's world and shows
 * finished CPU images in it through Xlib. GLFW callbacks reach the world through the window's user
 * pointer, which leads to the shared State. Each poll handles events, then applies the mode and
 * requests that others wrote on the window entity, then starts the ImGui backend's frame and
 * writes the new size back. Presenting checks images against that recorded size. Code that can run
 * the ImGui backend first takes the lock of the context it was set up in.
 */
#include "render_toolkit/window/glfw_window.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "render_toolkit/input.hpp"
#include "render_toolkit/ui/context_lock.hpp"
#include "velor_app/ecs/messages.hpp"
#include "velor_app/window.hpp"
#include "velor_log/log.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
// Xlib last: its macros (None, Bool, Status) would break the headers above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

namespace render_toolkit::window {

namespace {

constexpr std::pair<int, KeyCode> kKeys[] = {
#define RENDER_TOOLKIT_KEY(code, window_key, name) {window_key, KeyCode::code},
#include "render_toolkit/key_table.inc"
#undef RENDER_TOOLKIT_KEY
};
constexpr std::pair<int, MouseButton> kButtons[] = {
    {GLFW_MOUSE_BUTTON_LEFT, MouseButton::Left},
    {GLFW_MOUSE_BUTTON_RIGHT, MouseButton::Right},
    {GLFW_MOUSE_BUTTON_MIDDLE, MouseButton::Middle},
    {GLFW_MOUSE_BUTTON_4, MouseButton::Fourth},
    {GLFW_MOUSE_BUTTON_5, MouseButton::Fifth},
    {GLFW_MOUSE_BUTTON_6, MouseButton::Sixth},
    {GLFW_MOUSE_BUTTON_7, MouseButton::Seventh},
    {GLFW_MOUSE_BUTTON_8, MouseButton::Eighth},
};

// Reads and clears GLFW's last error, so it must be called straight after the failing call.
std::string glfw_error() {
    const char* text = nullptr;
    glfwGetError(&text);
    return text != nullptr ? text : "unknown GLFW error";
}

}  // namespace

// Owns the GLFW library session, the window and the X11 image. Its address is stored as the
// window's user pointer, so it must stay on the heap at one place; moving the owning unique_ptr
// does not disturb that.
struct GlfwWindow::State {
    velor_app::App& app;
    velor_app::Entity entity;
    GLFWwindow* window = nullptr;
    bool imgui = false;
    ImGuiContext* imgui_context = nullptr;  // the context the ImGui backend was set up in
    XImage* image = nullptr;
    std::vector<uint8_t> bgrx;
    WindowMode applied_mode = WindowMode::Windowed;
    int windowed_x = 0, windowed_y = 0, windowed_w = 0, windowed_h = 0;  // to return to
    bool moving = false;             // a move-drag in progress
    double grab_x = 0.0, grab_y = 0.0;  // the cursor in the window where the move began

    explicit State(velor_app::App& a) : app(a) {}
    // The order matters: the ImGui backend gives the window its earlier callbacks back, so it must
    // shut down before the window is destroyed, and glfwTerminate must follow everything that uses
    // GLFW or its X display.
    ~State() {
        if (image != nullptr) {
            image->data = nullptr;  // the pixels are ours
            XDestroyImage(image);
        }
        if (imgui) {
            const ui::ContextLock lock(imgui_context);
            ImGui_ImplGlfw_Shutdown();
        }
        if (window != nullptr) glfwDestroyWindow(window);
        glfwTerminate();
    }
    // The entity must be alive and carry a Window, since the pointer is not checked. Fetch the
    // record again after changing the world rather than keeping the reference.
    Window& record() { return *app.world().get_mut<Window>(entity); }
    // Screen coordinates to physical pixels.
    float pixel_ratio() const {
        // Only the widths count: a framebuffer of 1600 over a window of 800 gives 2. A width of
        // zero gives 1, which avoids the division.
        int w = 0, fw = 0, h = 0, fh = 0;
        glfwGetWindowSize(window, &w, &h);
        glfwGetFramebufferSize(window, &fw, &fh);
        return w > 0 ? float(fw) / float(w) : 1.0f;
    }
};

namespace {

GlfwWindow::State& state_of(GLFWwindow* w) { return *static_cast<GlfwWindow::State*>(glfwGetWindowUserPointer(w)); }

void on_key(GLFWwindow* w, int key, int, int action, int) {
    Keys* keys = state_of(w).app.world().resource_mut<Keys>();
    // Repeats are dropped, so a held key counts as one press until its release.
    if (keys == nullptr || action == GLFW_REPEAT) return;
    for (const auto& [code, ours] : kKeys) {
        if (code != key) continue;
        action == GLFW_PRESS ? keys->press(ours) : keys->release(ours);
        return;
    }
}

void on_button(GLFWwindow* w, int button, int action, int) {
    MouseButtons* buttons = state_of(w).app.world().resource_mut<MouseButtons>();
    if (buttons == nullptr) return;
    for (const auto& [code, ours] : kButtons) {
        if (code == button) action == GLFW_PRESS ? buttons->press(ours) : buttons->release(ours);
    }
}

// GLFW reports the cursor in screen coordinates, while the record holds pixels: at a ratio of 2,
// (100, 50) is stored as (200, 100).
void on_cursor(GLFWwindow* w, double x, double y) {
    GlfwWindow::State& s = state_of(w);
    const float r = s.pixel_ratio();
    s.record().cursor_physical = Vec2{float(x) * r, float(y) * r};
}

void on_enter(GLFWwindow* w, int entered) {
    // An empty position means that the cursor is outside the window; the next cursor event fills
    // it again.
    if (!entered) state_of(w).record().cursor_physical.reset();
}

void on_scroll(GLFWwindow* w, double x, double y) {
    auto* wheel = state_of(w).app.world().resource_mut<velor_app::Messages<MouseWheel>>();
    if (wheel != nullptr && std::isfinite(x) && std::isfinite(y)) wheel->write({float(x), float(y)});
}

void on_drop(GLFWwindow* w, int count, const char** paths) {
    if (count <= 0 || paths == nullptr) return;
    write_file_drops(state_of(w).app.world(), std::span<const char* const>(paths, size_t(count)));
}

}  // namespace

GlfwWindow::GlfwWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
GlfwWindow::~GlfwWindow() = default;

// Once GLFW has started, State exists, so each later error return cleans up through its
// destructor. The app is kept by reference and must outlive the window's use. An ImGui context has
// to be current before this call if the UI is to get the window's input.
velor_utils::Result<std::unique_ptr<GlfwWindow>> GlfwWindow::open(velor_app::App& app, const std::string& title,
                                                                  uint32_t width, uint32_t height) {
    if (glfwInit() != GLFW_TRUE) return velor_utils::error(fmt::format(fmt::runtime(kNoWindow), glfw_error()));
    auto state = std::make_unique<State>(app);
    // The primary window entity the plug-in spawned, with its frame settings; else a new one.
    const std::optional<velor_app::Entity> spawned = primary_window_entity(app.world());
    const velor_app::WindowFrameSettings* found =
        spawned ? app.world().get<velor_app::WindowFrameSettings>(*spawned) : nullptr;
    const velor_app::WindowFrameSettings frame = found != nullptr ? *found : velor_app::WindowFrameSettings{};
    glfwDefaultWindowHints();
    // Frames arrive as CPU images through Xlib, so GLFW must not create an OpenGL context.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, frame.decorations ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, frame.transparent ? GLFW_TRUE : GLFW_FALSE);
    state->window = glfwCreateWindow(int(width), int(height), title.c_str(), nullptr, nullptr);
    if (state->window == nullptr) return velor_utils::error(fmt::format(fmt::runtime(kNoWindow), glfw_error()));
    // Must come before the callbacks are set, because each of them dereferences this pointer.
    glfwSetWindowUserPointer(state->window, state.get());
    // Ours first: the ImGui backend chains the callbacks it finds installed.
    glfwSetKeyCallback(state->window, on_key);
    glfwSetMouseButtonCallback(state->window, on_button);
    glfwSetCursorPosCallback(state->window, on_cursor);
    glfwSetCursorEnterCallback(state->window, on_enter);
    glfwSetScrollCallback(state->window, on_scroll);
    glfwSetDropCallback(state->window, on_drop);
    if (ImGuiContext* context = ImGui::GetCurrentContext(); context != nullptr) {
        const ui::ContextLock lock(context);
        state->imgui_context = context;
        // The true asks the backend to install its own callbacks, which then call ours. The result
        // decides whether the later calls and the shutdown touch the backend at all.
        state->imgui = ImGui_ImplGlfw_InitForOther(state->window, true);
    }
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(state->window, &fw, &fh);
    float sx = 1.0f, sy = 1.0f;
    glfwGetWindowContentScale(state->window, &sx, &sy);
    const Window record{uint32_t(fw), uint32_t(fh), sx, std::nullopt, std::nullopt};
    if (spawned) {
        state->entity = *spawned;
        velor_app::World& world = app.world();
        const Window* old = world.get<Window>(*spawned);
        Window adopted = record;
        // The requested mode is kept but not applied here. State starts as Windowed, so a spawned
        // window that asks for full screen switches in the first poll.
        adopted.mode = old->mode;
        adopted.scale_factor_override = old->scale_factor_override;
        world.insert(*spawned, adopted);
        world.insert(*spawned, NativeWindowRequests{});
        world.insert(*spawned, NativeWindowInfo{title, true, false});
        // Settings already on the entity are left alone; only an entity without them gets the
        // defaults used above.
        if (found == nullptr) world.insert(*spawned, frame);
    } else {
        state->entity = app.world().spawn_with(record, PrimaryWindow{}, NativeWindowRequests{},
                                               NativeWindowInfo{title, true, false}, frame);
    }
    return std::unique_ptr<GlfwWindow>(new GlfwWindow(std::move(state)));
}

namespace {

// The monitor that holds the largest part of the window, or null without one.
GLFWmonitor* monitor_holding(GLFWwindow* window) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwGetWindowSize(window, &ww, &wh);
    GLFWmonitor* best = nullptr;
    // Starting below zero lets a window that overlaps no monitor still get the first one with a
    // video mode. Ties keep the earlier monitor, as the comparison is strict.
    long best_area = -1;
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode == nullptr) continue;
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        // The overlap is clamped to zero, else two negative sides would multiply to a positive
        // area. For a window from x 1800 to 2200 over two monitors 1920 wide side by side, the
        // overlaps are 120 and 280, so the second wins at equal heights.
        const long w = std::max(0, std::min(wx + ww, mx + mode->width) - std::max(wx, mx));
        const long h = std::max(0, std::min(wy + wh, my + mode->height) - std::max(wy, my));
        if (w * h > best_area) {
            best_area = w * h;
            best = monitors[i];
        }
    }
    return best;
}

// Compares the mode wanted in the record with the one last applied, so calling it each poll costs
// nothing until they differ. Every mode other than Windowed is handled as borderless full screen.
void apply_mode(GlfwWindow::State& s, Window& record) {
    if (record.mode == s.applied_mode) return;
    if (record.mode == WindowMode::Windowed) {
        glfwSetWindowMonitor(s.window, nullptr, s.windowed_x, s.windowed_y, s.windowed_w, s.windowed_h, 0);
        s.applied_mode = WindowMode::Windowed;
        return;
    }
    GLFWmonitor* monitor = monitor_holding(s.window);
    const GLFWvidmode* video = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (video == nullptr) {
        velor_log::warn("render_toolkit::window", "no monitor for full screen; the window stays windowed");
        // Puts the record back to the mode in force; otherwise each following poll would try again
        // and repeat the warning.
        record.mode = s.applied_mode;
        return;
    }
    // The geometry is saved only when leaving windowed mode. A change between two full-screen
    // modes would otherwise overwrite it with the monitor's size.
    if (s.applied_mode == WindowMode::Windowed) {
        glfwGetWindowPos(s.window, &s.windowed_x, &s.windowed_y);
        glfwGetWindowSize(s.window, &s.windowed_w, &s.windowed_h);
    }
    // Borderless: the monitor's own video mode, so nothing switches.
    glfwSetWindowMonitor(s.window, monitor, 0, 0, video->width, video->height, video->refreshRate);
    s.applied_mode = record.mode;
}

}  // namespace

void GlfwWindow::wait_events(std::chrono::nanoseconds longest) {
    // The backend's callbacks run inside the wait too (a key pressed while the
    // editor idles), and read their context.
    std::optional<ui::ContextLock> lock;
    if (state_->imgui) lock.emplace(state_->imgui_context);
    // GLFW takes seconds as a double: 250 ms becomes 0.25. The wait ends early when an event
    // arrives, and the lock is held throughout.
    glfwWaitEventsTimeout(std::chrono::duration<double>(longest).count());
}

// Compares the buttons as ImGui last saw them with their state in GLFW now. True means that a
// release has reached the window but not yet a UI frame, so the UI needs one more frame to act on
// it.
bool GlfwWindow::ui_release_pending() const {
    if (!state_->imgui) return false;
    const ui::ContextLock lock(state_->imgui_context);
    // The backend reads a press and a release that came in one wait as a
    // press held for the frame; the UI's buttons act on the release.
    const ImGuiIO& io = ImGui::GetIO();
    for (int button = 0; button < IM_ARRAYSIZE(io.MouseDown); ++button) {
        if (io.MouseDown[button] && glfwGetMouseButton(state_->window, button) != GLFW_PRESS) return true;
    }
    return false;
}

void GlfwWindow::set_icon(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    // GLFW will read width * height * 4 bytes, so a buffer of another size is ignored without an
    // error; a 2 by 2 icon needs 16 bytes. The cast makes the product size_t, not 32-bit.
    if (rgba.size() != size_t(width) * height * 4) return;
    // GLFW's struct wants a non-const pointer, but the pixels are only read, and are copied before
    // the call returns.
    GLFWimage image{int(width), int(height), const_cast<unsigned char*>(rgba.data())};
    glfwSetWindowIcon(state_->window, 1, &image);
}

bool GlfwWindow::decorated() const { return glfwGetWindowAttrib(state_->window, GLFW_DECORATED) == GLFW_TRUE; }
bool GlfwWindow::transparent() const {
    return glfwGetWindowAttrib(state_->window, GLFW_TRANSPARENT_FRAMEBUFFER) == GLFW_TRUE;
}

bool GlfwWindow::focused() const { return glfwGetWindowAttrib(state_->window, GLFW_FOCUSED) == GLFW_TRUE; }

namespace {

// Carries out the interface's window requests; a move follows the cursor by
// its offset from the grab point while the left button is held (X11; a
// compositor that places windows itself ignores it).
void apply_requests(GlfwWindow::State& s) {
    velor_app::World& world = s.app.world();
    if (NativeWindowRequests* r = world.get_mut<NativeWindowRequests>(s.entity)) {
        if (r->maximize == NativeWindowRequests::Maximize::Maximize) glfwMaximizeWindow(s.window);
        if (r->maximize == NativeWindowRequests::Maximize::Restore) glfwRestoreWindow(s.window);
        if (r->minimize) glfwIconifyWindow(s.window);
        if (r->close) glfwSetWindowShouldClose(s.window, GLFW_TRUE);
        // A repeated request during a drag is ignored, so the grab point stays where the drag
        // began. All requests are reset below and thus act once, while the drag goes on through
        // s.moving.
        if (r->move_drag && !s.moving) {
            s.moving = true;
            glfwGetCursorPos(s.window, &s.grab_x, &s.grab_y);
        }
        *r = NativeWindowRequests{};
    }
    if (s.moving) {
        if (glfwGetMouseButton(s.window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
            s.moving = false;
        } else {
            double cx = 0.0, cy = 0.0;
            glfwGetCursorPos(s.window, &cx, &cy);
            int wx = 0, wy = 0;
            glfwGetWindowPos(s.window, &wx, &wy);
            // The cursor is measured relative to the window, so the difference is just the step
            // still to make. Grabbed at x 40 with the cursor now at 55, a window at 300 moves to
            // 315, which brings the cursor back to 40.
            const int dx = int(std::lround(cx - s.grab_x)), dy = int(std::lround(cy - s.grab_y));
            if (dx != 0 || dy != 0) glfwSetWindowPos(s.window, wx + dx, wy + dy);
        }
    }
    if (NativeWindowInfo* info = world.get_mut<NativeWindowInfo>(s.entity)) {
        info->focused = glfwGetWindowAttrib(s.window, GLFW_FOCUSED) == GLFW_TRUE;
        info->maximized = glfwGetWindowAttrib(s.window, GLFW_MAXIMIZED) == GLFW_TRUE;
    }
}

}  // namespace

// Returns false once the window is to close. A close request is carried out before that check, so
// it takes effect in the same poll.
bool GlfwWindow::poll() {
    // The backend's callbacks run inside the event poll and read their context.
    std::optional<ui::ContextLock> lock;
    if (state_->imgui) lock.emplace(state_->imgui_context);
    glfwPollEvents();
    apply_mode(*state_, state_->record());
    apply_requests(*state_);
    // Runs after the events, so that the UI frame sees this poll's input, and still under the lock
    // taken above.
    if (state_->imgui) ImGui_ImplGlfw_NewFrame();
    int fw = 0, fh = 0;
    // Read after the mode change, so the record takes the size GLFW reports now, not the one from
    // before the switch.
    glfwGetFramebufferSize(state_->window, &fw, &fh);
    Window& w = state_->record();
    w.physical_width = uint32_t(fw);
    w.physical_height = uint32_t(fh);
    return glfwWindowShouldClose(state_->window) == GLFW_FALSE;
}

uint32_t GlfwWindow::width() const { return state_->app.world().get<Window>(state_->entity)->physical_width; }
uint32_t GlfwWindow::height() const { return state_->app.world().get<Window>(state_->entity)->physical_height; }

velor_utils::Result<void> GlfwWindow::present(const velor_pbr::RenderedImage& image) {
    State& s = *state_;
    // The frame must match the recorded size exactly; nothing is scaled. A frame rendered before a
    // size change is therefore refused with an error.
    if (image.width != width() || image.height != height() || image.rgba.size() != size_t(image.width) * image.height * 4) {
        return velor_utils::error(
            fmt::format(fmt::runtime(kFrameDoesNotFit), image.width, image.height, width(), height()));
    }
    Display* display = glfwGetX11Display();
    const ::Window x_window = glfwGetX11Window(s.window);
    s.bgrx.resize(image.rgba.size());
    // Swaps red and blue for the X server's byte order: (10, 20, 30, a) becomes (30, 20, 10, 255).
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        s.bgrx[i] = image.rgba[i + 2];
        s.bgrx[i + 1] = image.rgba[i + 1];
        s.bgrx[i + 2] = image.rgba[i];
        s.bgrx[i + 3] = 255;
    }
    // The XImage header is reused while the size stays the same and rebuilt when it changes.
    if (s.image == nullptr || uint32_t(s.image->width) != image.width || uint32_t(s.image->height) != image.height) {
        if (s.image != nullptr) {
            // XDestroyImage frees the data it points to, but these pixels belong to the bgrx
            // vector, so the pointer is cleared first.
            s.image->data = nullptr;
            XDestroyImage(s.image);
        }
        Visual* visual = DefaultVisual(display, DefaultScreen(display));
        s.image = XCreateImage(display, visual, 24, ZPixmap, 0, nullptr, image.width, image.height, 32, 0);
        if (s.image == nullptr) return velor_utils::error(fmt::format(fmt::runtime(kX11ImageFailed), "XCreateImage"));
    }
    // Set for every frame, since the resize above may have moved the vector's storage.
    s.image->data = reinterpret_cast<char*>(s.bgrx.data());
    XPutImage(display, x_window, DefaultGC(display, DefaultScreen(display)), s.image, 0, 0, 0, 0, image.width,
              image.height);
    // Waits until the server has handled the image, so frames do not pile up. False leaves queued
    // events in place for GLFW.
    XSync(display, False);
    return {};
}

velor_utils::Result<velor_pbr::RenderedImage> GlfwWindow::screenshot() const {
    Display* display = glfwGetX11Display();
    const ::Window x_window = glfwGetX11Window(state_->window);
    XImage* shot = XGetImage(display, x_window, 0, 0, width(), height(), AllPlanes, ZPixmap);
    if (shot == nullptr) return velor_utils::error(fmt::format(fmt::runtime(kX11ImageFailed), "XGetImage"));
    velor_pbr::RenderedImage out{width(), height(), std::vector<uint8_t>(size_t(width()) * height() * 4)};
    for (uint32_t y = 0; y < height(); ++y) {
        for (uint32_t x = 0; x < width(); ++x) {
            // XGetPixel hides the image's byte order; red is then taken from bits 16 to 23, so
            // 0x0A141E gives 10, 20, 30.
            const unsigned long p = XGetPixel(shot, int(x), int(y));
            uint8_t* o = &out.rgba[(size_t(y) * width() + x) * 4];
            o[0] = uint8_t((p >> 16) & 0xff);
            o[1] = uint8_t((p >> 8) & 0xff);
            o[2] = uint8_t(p & 0xff);
            o[3] = 255;
        }
    }
    // Here Xlib allocated the pixels itself, so they are freed together with the image, unlike in
    // present.
    XDestroyImage(shot);
    return out;
}

}  // namespace render_toolkit::window
