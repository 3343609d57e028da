/*
 * Merges reported keyboard, mouse and inspector updates into one Input state. Held buttons and
 * control values last, while presses, releases, control events and the mouse ray stay only until
 * clear.
 */
#include "velor_render/input.hpp"

#include "velor_render/framework/state.hpp"

namespace velor_render::input {

void Input::record(ButtonRecord& into, const ButtonRecord& update) {
    for (const uint32_t button : update.pressed) {
        // Only a button that was not yet held counts as just pressed, so reporting it again while
        // held adds no second press.
        if (into.pressed.insert(button).second) into.just_pressed.insert(button);
    }
    // A click shorter than the service's frame is gone from the held set by the
    // time it is reported: its own press and release still count.
    for (const uint32_t button : update.just_pressed) into.just_pressed.insert(button);
    for (const uint32_t button : update.just_released) {
        // A release counts only if the button was held here or pressed in the same update; any
        // other is ignored.
        if (into.pressed.erase(button) > 0 || update.just_pressed.contains(button)) into.just_released.insert(button);
    }
}

void Input::record_ctrl_events(InspectorEvents events) {
    for (const auto& [id, value] : events.changed) {
        control_state[id] = value;
        control_events.changed[id] = value;
    }
    control_events.clicked.insert(events.clicked.begin(), events.clicked.end());
}

// Must run after the frame's readers, as it drops what they look for. The pressed sets and
// control_state are kept.
void Input::clear() {
    keyboard.just_pressed.clear();
    keyboard.just_released.clear();
    mouse.just_pressed.clear();
    mouse.just_released.clear();
    mouse_ray.reset();
    control_events = {};
}

void KeyboardInputUpdate::apply(command::ClientStateRegistry& states, event_buffer::EventBuffer&) {
    states.required<Input>().record_keyboard(std::move(record));
}
void MouseButtonInputUpdate::apply(command::ClientStateRegistry& states, event_buffer::EventBuffer&) {
    states.required<Input>().record_mouse(std::move(record));
}
void MouseRayUpdate::apply(command::ClientStateRegistry& states, event_buffer::EventBuffer&) {
    states.required<Input>().mouse_ray = ray;
}
void InspectorUpdate::apply(command::ClientStateRegistry& states, event_buffer::EventBuffer&) {
    states.required<Input>().record_ctrl_events(std::move(events));
}

}  // namespace velor_render::input
