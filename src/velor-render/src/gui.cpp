// Control numbering on the client, the controls in the editor's inspector
// controls on the service, and the window's gizmo inspector view.

#include "velor_render/gui.hpp"

#include "dazoduda/gizmos_settings.hpp"
#include "dazoduda/ui/gizmos.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/inspector.hpp"
#include "korvane_editor/view/registry.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_render::gui {

uint64_t UiOperator::add(UIType control) {
    const uint64_t id = ids_.next++;
    if (const auto* toggle = std::get_if<Toggle>(&control)) input_.control_state[id] = toggle->value;
    queue_.commands.push_back(std::make_unique<GuiCommand>(UIControl{std::move(control), id}));
    return id;
}

void GuiCommand::apply(ServiceWorld& world) {
    auto* controls = world.resource_mut<korvane_editor::inspector::InspectorControls>();
    if (controls == nullptr) return;  // headless: nothing draws them
    using korvane_editor::inspector::UIType;
    UIType shown;
    if (const auto* button = std::get_if<Button>(&control.ui_type)) {
        shown.value = UIType::Button{button->label};
    } else {
        const auto& toggle = std::get<Toggle>(control.ui_type);
        shown.value = UIType::Toggle{toggle.label, toggle.value};
    }
    controls->insert(std::string(kScenesView), {std::move(shown), control.id});
}

void MiniGizmosInspector::on_register(velor_app::App& app) {
    // The window's gizmo view is this one: its entry stands where the viewer's "Gizmos" was, listed once.
    korvane_editor::add_panel::replace_add_panel<MiniGizmosInspector>(app, dazoduda::ui::gizmos::Gizmos::kIdentity,
                                                                      kTitle, false);
}

void MiniGizmosInspector::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    auto* settings = context.world.resource_mut<dazoduda::gizmos::GizmosSettings>();
    if (settings == nullptr) velor_utils::fatal(kNoGizmosSettings);
    dazoduda::ui::gizmos::camera_frustum_frame(*settings);
    dazoduda::ui::gizmos::collider_frame(*settings);
    dazoduda::ui::gizmos::joint_frame(*settings);
    dazoduda::ui::gizmos::site_frame(*settings);
    dazoduda::ui::gizmos::line_frame(context.world);
}

void RenderGuiPlugin::build(velor_app::App& app) { korvane_editor::view::register_view<MiniGizmosInspector>(app); }

}  // namespace velor_render::gui
