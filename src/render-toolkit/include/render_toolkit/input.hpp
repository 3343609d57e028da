#pragma once
// What the window layer writes each frame and the toolkit reads: keys and
// mouse buttons with their just-pressed and just-released edges, the primary
// window with its cursor, wheel and file-drop messages, and the user interface's answers on
// whether it takes the pointer or the keyboard. Tests fill them by hand, so
// steering, gating and selection run without a window.

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velor_app/app.hpp"

namespace render_toolkit {

// Every key of the keyboard (key_table.inc), so that no key goes unrecorded.
enum class KeyCode : uint8_t {
#define RENDER_TOOLKIT_KEY(code, window_key, name) code,
#include "render_toolkit/key_table.inc"
#undef RENDER_TOOLKIT_KEY
    Count
};

// The window system's eight buttons: the three named ones, then the rest.
enum class MouseButton : uint8_t { Left, Right, Middle, Fourth, Fifth, Sixth, Seventh, Eighth, Count };

template <class Button>
class ButtonInput {
public:
    void press(Button b) {
        if (!pressed_[index(b)]) just_pressed_[index(b)] = true;
        pressed_[index(b)] = true;
    }
    void release(Button b) {
        if (pressed_[index(b)]) just_released_[index(b)] = true;
        pressed_[index(b)] = false;
    }
    // Start of a frame: the edges of the previous one are gone.
    void clear_edges() {
        just_pressed_.fill(false);
        just_released_.fill(false);
    }
    bool pressed(Button b) const { return pressed_[index(b)]; }
    bool just_pressed(Button b) const { return just_pressed_[index(b)]; }
    bool just_released(Button b) const { return just_released_[index(b)]; }
    bool any_just_pressed() const {
        for (bool p : just_pressed_) if (p) return true;
        return false;
    }

private:
    static constexpr size_t kCount = static_cast<size_t>(Button::Count);
    static size_t index(Button b) { return static_cast<size_t>(b); }
    std::array<bool, kCount> pressed_{}, just_pressed_{}, just_released_{};
};

using Keys = ButtonInput<KeyCode>;
using MouseButtons = ButtonInput<MouseButton>;

inline bool shift_held(const Keys& keys) {
    return keys.pressed(KeyCode::ShiftLeft) || keys.pressed(KeyCode::ShiftRight);
}
inline bool control_held(const Keys& keys) {
    return keys.pressed(KeyCode::ControlLeft) || keys.pressed(KeyCode::ControlRight);
}

struct Vec2 {
    float x = 0.0f, y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

enum class WindowMode : uint8_t {
    Windowed,
    BorderlessFullscreen,  // on the monitor that holds most of the window
    Fullscreen,            // exclusive, set by other code
};

// The window entity's component; the primary one also carries PrimaryWindow.
// The window layer applies a changed mode in its next frame.
struct Window {
    uint32_t physical_width = 0;
    uint32_t physical_height = 0;
    float scale_factor = 1.0f;
    std::optional<float> scale_factor_override;
    std::optional<Vec2> cursor_physical;  // absent while the cursor is elsewhere
    WindowMode mode = WindowMode::Windowed;

    float effective_scale() const { return scale_factor_override.value_or(scale_factor); }
    // Physical 0 <= x < width and 0 <= y < height; a NaN cursor is outside.
    bool cursor_inside() const {
        if (!cursor_physical) return false;
        const double x = cursor_physical->x, y = cursor_physical->y;
        return x >= 0.0 && y >= 0.0 && x < double(physical_width) && y < double(physical_height);
    }
    std::optional<Vec2> cursor_logical() const {
        if (!cursor_physical) return std::nullopt;
        const float s = effective_scale();
        return Vec2{cursor_physical->x / s, cursor_physical->y / s};
    }
};
struct PrimaryWindow {};

// On a window entity: one-shot requests the window layer carries out and
// clears on its next update (a move follows the cursor while the left
// button stays down), and what it last saw of the native window.
struct NativeWindowRequests {
    enum class Maximize : uint8_t { None, Maximize, Restore };
    Maximize maximize = Maximize::None;
    bool minimize = false;
    bool move_drag = false;
    bool close = false;  // as if the native close button was pressed
};
struct NativeWindowInfo {
    std::string title;
    bool focused = true;
    bool maximized = false;
};

// One mouse button event of a window as a message: InputPlugin applies it to
// MouseButtons before the update, so code other than the window layer (a
// window move that swallows the release) can feed the button state too.
enum class ButtonState : uint8_t { Pressed, Released };
struct MouseButtonInput {
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Pressed;
    velor_app::Entity window;
};

// One wheel message; amounts in lines or pixels, as the window layer gives them.
struct MouseWheel {
    float x = 0.0f;
    float y = 0.0f;
};

// A message: a file or folder dragged onto the window (the window layer
// reports drops; hovering is for layers that see it).
struct FileDragAndDrop {
    enum class Kind : uint8_t { Dropped, Hovered, HoverCanceled };
    Kind kind = Kind::Dropped;
    std::filesystem::path path;
};

// What the window layer's drop callback hands on: one Dropped message per
// path, in order (null entries skipped), written only when the app handles
// drops (has the messages); otherwise the drop is ignored.
void write_file_drops(velor_app::World& world, std::span<const char* const> paths);

// The primary window's user-interface context, as its last processed frame
// left it (a resource; absent when the window has no user interface).
struct UiContext {
    bool wants_pointer = false;     // the pointer is over or captured by the interface
    bool pointer_over_area = false; // over one of its windows
    bool using_pointer = false;     // a widget is being dragged
    bool wants_keyboard = false;    // a text field has focus
    std::optional<Vec2> latest_pointer;  // logical position, absent when unknown
};

// The single primary window, or null when there is not exactly one.
const Window* primary_window(const velor_app::World& world);
std::optional<velor_app::Entity> primary_window_entity(const velor_app::World& world);

// Drops the edges of the frame that ran.
void clear_input_edges(velor_app::World& world);

// Inserts Keys, MouseButtons, the button and wheel messages, applies the
// button messages in PreUpdate and clears the edges in the Last schedule:
// the window layer feeds a frame's events, then updates.
class InputPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "InputPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit
