// Control numbering on the client, the Scenes view's list on the service and
// its drawing in the window's left panel.

#include "velor_render/gui.hpp"

#include <imgui.h>

#include <algorithm>

namespace velor_render::gui {

uint64_t UiOperator::add(UIType control) {
    const uint64_t id = ids_.next++;
    if (const auto* toggle = std::get_if<Toggle>(&control)) input_.control_state[id] = toggle->value;
    queue_.commands.push_back(std::make_unique<GuiCommand>(UIControl{std::move(control), id}));
    return id;
}

void GuiCommand::apply(ServiceWorld& world) {
    auto* scenes = world.resource<ScenesControls>();
    if (scenes == nullptr) return;  // headless: nothing draws them
    auto& list = scenes->controls;
    auto found = std::find_if(list.begin(), list.end(), [&](const UIControl& c) { return c.id == control.id; });
    if (found != list.end()) {
        *found = std::move(control);
    } else {
        list.push_back(std::move(control));
    }
}

void draw_controls(ScenesControls& scenes) {
    for (const UIControl& control : scenes.controls) {
        ImGui::PushID(static_cast<int>(control.id));
        if (const auto* button = std::get_if<Button>(&control.ui_type)) {
            if (ImGui::Button(button->label.c_str())) scenes.events.clicked.insert(control.id);
        } else {
            const auto& toggle = std::get<Toggle>(control.ui_type);
            auto state = scenes.toggles.try_emplace(control.id, toggle.value).first;
            if (ImGui::Checkbox(toggle.label.c_str(), &state->second)) scenes.events.changed[control.id] = state->second;
        }
        ImGui::PopID();
    }
}

}  // namespace velor_render::gui
