#pragma once
// Buttons and toggles a client adds to the render window's Scenes view: the
// client numbers them and queues each for the next sync frame; a windowed
// service keeps them in creation order, draws them and sends back what the
// user did. A headless service has no window: controls are dropped there.

#include <cstdint>
#include <unordered_map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velor_render/command.hpp"
#include "velor_render/input.hpp"

namespace velor_render::gui {

struct Button {
    std::string label;
};
struct Toggle {
    std::string label;
    bool value = false;  // the initial state
};
using UIType = std::variant<Button, Toggle>;

struct UIControl {
    UIType ui_type;
    uint64_t id = 0;
};

// Client: the next control id, shared by buttons and toggles.
struct CtrlIdState {
    static constexpr std::string_view kTypePath = "velor_render::gui::CtrlIdState";
    uint64_t next = 0;
};

// Service (windowed only): the Scenes view's controls, their states and this frame's events.
struct ScenesControls {
    static constexpr std::string_view kTypePath = "velor_render::gui::ScenesControls";
    std::vector<UIControl> controls;
    std::unordered_map<uint64_t, bool> toggles;
    input::InspectorEvents events;
};

class GuiCommand final : public command::SyncCommand {
public:
    explicit GuiCommand(UIControl c) : control(std::move(c)) {}
    void apply(ServiceWorld& world) override;
    UIControl control;
};

// One addition over the client states it touches.
class UiOperator {
public:
    UiOperator(command::CommandQueue& queue, CtrlIdState& ids, input::Input& input)
        : queue_(queue), ids_(ids), input_(input) {}
    uint64_t add(UIType control);

private:
    command::CommandQueue& queue_;
    CtrlIdState& ids_;
    input::Input& input_;
};

// Draws the controls into the current ImGui window and records the user's clicks and changes.
void draw_controls(ScenesControls& controls);

}  // namespace velor_render::gui
