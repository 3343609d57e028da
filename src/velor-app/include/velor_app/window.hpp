#pragma once
// How often the window layer runs frames: continuously, or reactively (a
// frame when an event comes, at the latest after a wait), chosen separately
// for a focused and an unfocused window; a request for one more frame; and
// how much of the native frame a window keeps.

#include <chrono>
#include <cstdint>

namespace velor_app {

struct UpdateMode {
    enum class Kind : uint8_t { Continuous, Reactive };
    Kind kind = Kind::Continuous;
    std::chrono::nanoseconds wait{0};  // reactive: the longest time between frames
    bool react_to_device_events = false;
    bool react_to_user_events = false;
    bool react_to_window_events = false;

    static UpdateMode continuous() { return {}; }
    static UpdateMode reactive(std::chrono::nanoseconds wait) { return {Kind::Reactive, wait, true, true, true}; }
    // Device events (raw mouse motion and the like) do not wake it.
    static UpdateMode reactive_low_power(std::chrono::nanoseconds wait) {
        return {Kind::Reactive, wait, false, true, true};
    }
    bool operator==(const UpdateMode&) const = default;
};

// A resource the window layer reads every frame.
struct WindowUpdateSettings {
    UpdateMode focused_mode;
    UpdateMode unfocused_mode;

    // Frames as fast as they come while focused, at least 60 a second otherwise.
    static WindowUpdateSettings continuous() {
        return {UpdateMode::continuous(), UpdateMode::reactive_low_power(std::chrono::nanoseconds(16'666'667))};
    }
    // Frames on input only, at the latest after 5 s focused and 60 s unfocused.
    static WindowUpdateSettings reactive() {
        return {UpdateMode::reactive(std::chrono::seconds(5)), UpdateMode::reactive_low_power(std::chrono::seconds(60))};
    }
    bool operator==(const WindowUpdateSettings&) const = default;
};

// A resource: one more frame is wanted even when no event comes (something
// drawn changed). The window layer clears it when it runs that frame.
struct RepaintRequest {
    bool requested = false;
};

enum class CompositeAlphaMode : uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

// On a window entity: the native frame the window layer creates the window
// with (read once, when the native window is made).
struct WindowFrameSettings {
    bool decorations = true;  // the native title bar and borders
    bool transparent = false;  // a framebuffer with alpha the desktop composites
    CompositeAlphaMode composite_alpha_mode = CompositeAlphaMode::Auto;
    // Attributes of macOS windows; other platforms have none of them.
    bool fullsize_content_view = false;
    bool titlebar_shown = true;
    bool titlebar_transparent = false;
    bool title_shown = true;
    bool titlebar_buttons_shown = true;
    bool operator==(const WindowFrameSettings&) const = default;
};

}  // namespace velor_app
