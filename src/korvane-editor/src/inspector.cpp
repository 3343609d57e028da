/*
 * Keeps lists of buttons and toggles under string identities and draws the list for one identity.
 * Controls are declared in the InspectorControls resource, while what the user did goes into the
 * Editor's inspector: presses and flips land in events, and toggle values also stay in state.
 * draw_gui empties events at the start of its pass, so they last until then.
 */
#include "korvane_editor/inspector.hpp"

#include <imgui.h>

#include <algorithm>

#include "korvane_editor/lib.hpp"
#include "korvane_editor/required_resource.hpp"

namespace korvane_editor::inspector {

void InspectorControls::insert(const std::string& identity, UIControl control) {
    std::vector<UIControl>& list = controls_[identity];
    auto it = std::find_if(list.begin(), list.end(), [&](const UIControl& c) { return c.id == control.id; });
    // Replacing in place keeps the control's position, so updating a label does not reorder the
    // list.
    if (it != list.end()) {
        *it = std::move(control);
    } else {
        list.push_back(std::move(control));
    }
}

void InspectorControls::remove(const std::string& identity, uint64_t id) {
    auto found = controls_.find(identity);
    if (found == controls_.end()) return;
    // This may leave an empty list under the identity; draw_controls treats it like a missing one.
    std::erase_if(found->second, [&](const UIControl& c) { return c.id == id; });
}

const std::vector<UIControl>* InspectorControls::find(std::string_view identity) const {
    auto it = controls_.find(identity);
    return it == controls_.end() ? nullptr : &it->second;
}

void draw_controls(std::string_view identity, velor_app::World& world) {
    const InspectorControls* controls = world.resource<InspectorControls>();
    if (controls == nullptr) return;
    const std::vector<UIControl>* found = controls->find(identity);
    if (found == nullptr || found->empty()) return;
    const std::vector<UIControl> list = *found;
    Inspector& inspector = required_resource_mut<Editor>(world, kEditorType).inspector;
    for (const UIControl& control : list) {
        ImGui::PushID(static_cast<int>(control.id));
        if (const auto* button = std::get_if<UIType::Button>(&control.ui_type.value)) {
            if (ImGui::Button(button->label.c_str())) inspector.events.pressed.insert(control.id);
        } else {
            const auto& toggle = std::get<UIType::Toggle>(control.ui_type.value);
            auto stored = inspector.state.toggles.find(control.id);
            // A stored value beats the declared one: a toggle declared false that the user
            // switched on is drawn on, even after insert() replaces it.
            bool value = stored != inspector.state.toggles.end() ? stored->second : toggle.value;
            if (ImGui::Checkbox(toggle.label.c_str(), &value)) {
                inspector.state.toggles[control.id] = value;
                inspector.events.toggled[control.id] = value;
            }
        }
        ImGui::PopID();
    }
}

}  // namespace korvane_editor::inspector
