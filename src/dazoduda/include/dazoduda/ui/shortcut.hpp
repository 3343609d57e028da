#pragma once
// Left Control chords of the viewer's keys (Ctrl+E, Ctrl+R, Ctrl+P).

#include "render_toolkit/input.hpp"

namespace dazoduda::ui {

// The key pressed this frame with left Control held, or with left Control let
// go later in the same frame: a quick chord's events can all fall into one frame.
inline bool left_control_chord(const render_toolkit::Keys& keys, render_toolkit::KeyCode key) {
    using render_toolkit::KeyCode;
    return keys.just_pressed(key) && (keys.pressed(KeyCode::ControlLeft) || keys.just_released(KeyCode::ControlLeft));
}

}  // namespace dazoduda::ui
