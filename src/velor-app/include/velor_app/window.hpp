#pragma once
// How often the window layer runs frames: continuously, or reactively (a
// frame when an event comes, at the latest after a wait), chosen separately
// for a focused and an unfocused window.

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

}  // namespace velor_app
