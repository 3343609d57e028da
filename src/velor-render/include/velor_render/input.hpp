/*
 * Brings window input from the service into the client's states. Each event owns its payload from
 * construction on and, as a ServiceEvent, reaches those states through the registry handed to
 * apply. Input is registered there by type, so one instance gathers keyboard, mouse, ray and
 * control input.
 */
#pragma once
// Keyboard, mouse and control input of the render window as the client sees
// it: per drain the just-pressed and just-released sets, kept pressed sets
// and toggle states.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "velor_render/command.hpp"

namespace velor_render::input {

// The sets are independent: a key pressed and released within one batch can be in both
// just_pressed and just_released without being in pressed.
struct ButtonRecord {
    std::unordered_set<uint32_t> pressed;
    std::unordered_set<uint32_t> just_pressed;
    std::unordered_set<uint32_t> just_released;
};

struct InspectorEvents {
    std::unordered_set<uint64_t> clicked;
    // One value per control id: a toggle flipped to true and back to false in one batch has a
    // single entry, not two.
    std::unordered_map<uint64_t, bool> changed;
};

struct Ray {
    std::array<float, 3> origin{};
    std::array<float, 3> direction{};
};

struct Input {
    static constexpr std::string_view kTypePath = "velor_render::input::Input";
    ButtonRecord keyboard;
    ButtonRecord mouse;
    InspectorEvents control_events;
    std::unordered_map<uint64_t, bool> control_state;
    // Empty means no ray; a default Ray would not show that, being a zero direction at the origin.
    std::optional<Ray> mouse_ray;

    void record_keyboard(ButtonRecord update) { record(keyboard, update); }
    void record_mouse(ButtonRecord update) { record(mouse, update); }
    void record_ctrl_events(InspectorEvents events);
    void clear();

private:
    // Static, so it touches only the record passed in, and keyboard and mouse share the same
    // merging rules.
    static void record(ButtonRecord& into, const ButtonRecord& update);
};

class KeyboardInputUpdate final : public command::ServiceEvent {
public:
    explicit KeyboardInputUpdate(ButtonRecord r) : record(std::move(r)) {}
    void apply(command::ClientStateRegistry& states, event_buffer::EventBuffer& buffer) override;
    ButtonRecord record;
};
class MouseButtonInputUpdate final : public command::ServiceEvent {
public:
    explicit MouseButtonInputUpdate(ButtonRecord r) : record(std::move(r)) {}
    void apply(command::ClientStateRegistry& states, event_buffer::EventBuffer& buffer) override;
    ButtonRecord record;
};
class MouseRayUpdate final : public command::ServiceEvent {
public:
    explicit MouseRayUpdate(Ray r) : ray(r) {}
    void apply(command::ClientStateRegistry& states, event_buffer::EventBuffer& buffer) override;
    Ray ray;
};
class InspectorUpdate final : public command::ServiceEvent {
public:
    explicit InspectorUpdate(InspectorEvents e) : events(std::move(e)) {}
    void apply(command::ClientStateRegistry& states, event_buffer::EventBuffer& buffer) override;
    InspectorEvents events;
};

}  // namespace velor_render::input
