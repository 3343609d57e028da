/*
 * Draws the viewport toolbar button that names the current camera render mode and opens a menu of
 * the modes in kDisplayModes. A mode is identified by its resolve key and mode value together, and
 * a missing status resource is read as the default pair. Drawing never writes the mode itself: a
 * picked row goes through display_mode_switch, and a real change is queued on the world as a
 * command.
 */
#include "dazoduda/ui/display_mode.hpp"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "dazoduda/ui/camera_toolbar.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"

namespace dazoduda::ui::camera {

namespace {

// The status the switch would leave; absent means the default.
modes::CameraRenderModeStatus current(const modes::CameraRenderModeStatus* status) {
    return status != nullptr ? *status : modes::CameraRenderModeStatus{modes::kResolvePlain, modes::kModeColor};
}

}  // namespace

// Both the resolve key and the mode have to match; a status that shares just one of them with a
// table entry gets the unknown name. The returned view points at constant names, not into the
// status.
std::string_view display_mode_name(const modes::CameraRenderModeStatus* status) {
    const modes::CameraRenderModeStatus now = current(status);
    for (const DisplayModeEntry& entry : kDisplayModes) {
        if (entry.resolve_key == now.resolve_key && entry.mode == now.mode) return entry.name;
    }
    return kUnknownDisplayMode;
}

std::string display_mode_label(const modes::CameraRenderModeStatus* status) {
    return fmt::format("Display Mode: {}", display_mode_name(status));
}

// Empty for an index past the table and for the entry already in effect, so picking the current
// mode again queues no command.
std::optional<DisplayModeEntry> display_mode_switch(size_t picked, const modes::CameraRenderModeStatus* status) {
    if (picked >= kDisplayModes.size()) return std::nullopt;
    const DisplayModeEntry& entry = kDisplayModes[picked];
    const modes::CameraRenderModeStatus now = current(status);
    if (entry.resolve_key == now.resolve_key && entry.mode == now.mode) return std::nullopt;
    return entry;
}

bool DisplayModeToolbarItem::is_applicable(velor_app::Entity, std::optional<velor_app::Entity> camera,
                                           const velor_app::World& world) const {
    return camera && world.alive(*camera) && world.has<modes::SystemCamera>(*camera);
}

void DisplayModeToolbarItem::draw(korvane_editor::view::ViewId, velor_app::Entity view, velor_app::World& world) {
    using korvane_editor::viewport::ViewportCameraBinding;
    const auto* binding = world.alive(view) ? world.get<ViewportCameraBinding>(view) : nullptr;
    const std::optional<velor_app::Entity> camera = binding != nullptr ? binding->camera() : std::nullopt;
    // Same test as is_applicable, repeated because the binding is looked up afresh here. The alive
    // check comes before the component lookup, since a binding may still name a camera that is
    // gone.
    const bool enabled = camera && world.alive(*camera) && world.has<modes::SystemCamera>(*camera);
    const auto* status = world.resource<modes::CameraRenderModeStatus>();
    const std::string label = display_mode_label(status);
    if (!enabled) {
        ImGui::BeginDisabled();
        toolbar_button(label.c_str(), kDisplayModeWidth);
        ImGui::EndDisabled();
        // A disabled item does not count as hovered without this flag, and the tooltip saying why
        // the button is greyed out would not appear.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::SetTooltip("%s", std::string(kDisplayModeOnlyFree).c_str());
        }
        return;
    }
    if (toolbar_button(label.c_str(), kDisplayModeWidth)) ImGui::OpenPopup("display.mode");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label.c_str());
    std::optional<size_t> picked;
    ImGui::SetNextWindowSize(ImVec2(kDisplayModeWidth, 0.0f));
    // The id must equal the one given to OpenPopup, at the same level of the ID stack, or the menu
    // does not open.
    if (ImGui::BeginPopup("display.mode")) {
        const std::string_view current = display_mode_name(status);
        for (size_t i = 0; i < kDisplayModes.size(); ++i) {
            const std::string name(kDisplayModes[i].name);
            // A click closes the menu.
            if (ImGui::Selectable(name.c_str(), kDisplayModes[i].name == current)) picked = i;
        }
        ImGui::EndPopup();
    }
    if (!picked) return;
    if (const auto entry = display_mode_switch(*picked, status)) {
        render_toolkit::render_utils::SwitchCameraRenderModeCmd{entry->resolve_key, entry->mode}.queue(world);
    }
}

}  // namespace dazoduda::ui::camera
