/*
 * Panel with the switches, colours and sizes of the debug gizmos. Most rows edit the
 * GizmosSettings resource in place through pointers to its fields, and some sliders appear only
 * while their gizmo is switched on. The line width and style live in another resource, the gizmo
 * config store, which is edited through a copy and written back only after a change. Registration
 * creates both resources before the first draw, which treats a missing one as fatal.
 */
#include "dazoduda/ui/gizmos.hpp"

#include <imgui.h>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/toggle_switch.hpp"
#include "render_toolkit/gizmo_config.hpp"
#include "velor_utils/fatal.hpp"

namespace dazoduda::ui::gizmos {

namespace {

// A label (with its hover text), then the switch after it.
void toggle_row(const char* label, bool* on, const char* hover = nullptr) {
    ImGui::TextUnformatted(label);
    // The hover test refers to the last item drawn, so it must come right after the label and
    // before the switch.
    if (hover != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    ImGui::SameLine();
    ImGui::PushID(label);
    korvane_editor::toggle_ui("##toggle", on);
    ImGui::PopID();
}

// Stays on the line of the item drawn before it, so the call belongs directly after the row it
// colours. The flags leave just the colour square, which opens a picker and edits the array in
// place.
void rgba_button(const char* id, std::array<float, 4>& color) {
    ImGui::SameLine();
    ImGui::ColorEdit4(id, color.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
}

void rgb_button(const char* id, std::array<float, 3>& color) {
    ImGui::SameLine();
    ImGui::ColorEdit3(id, color.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
}

void slider_row(const char* label, float* value, float min, float max) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::PushID(label);
    // The clamp flag also holds typed values within min and max; without it, keyboard entry could
    // go past them.
    ImGui::SliderFloat("##slider", value, min, max, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopID();
}

}  // namespace

void site_frame(GizmosSettings& s) { toggle_row("Site", &s.draw_sites, "Draw sites"); }

void joint_frame(GizmosSettings& s) {
    toggle_row("Joint", &s.draw_joints);
    rgba_button("##joint_color", s.joint_color);
    slider_row("Joint Size", &s.joint_size, 0.001f, 2.0f);
}

void collider_frame(GizmosSettings& s) {
    toggle_row("Dynamic Collider", &s.draw_dynamic_colliders);
    rgb_button("##dynamic_collider_color", s.dynamic_collider_color);
    toggle_row("Static Collider", &s.draw_static_colliders);
    rgb_button("##static_collider_color", s.static_collider_color);
    // Hiding the row keeps draw_convex_hulls as it was, so the setting returns when either
    // collider switch is turned on again.
    if (s.draw_dynamic_colliders || s.draw_static_colliders) toggle_row("ConvexHull", &s.draw_convex_hulls);
}

void camera_frustum_frame(GizmosSettings& s) {
    toggle_row("Camera Frustums", &s.draw_camera_frustums, "Show camera field");
    rgba_button("##frustum_color", s.frustum_color);
    if (s.draw_camera_frustums) slider_row("Frustum Scale", &s.frustum_scale, 0.1f, 5.0f);
}

void line_frame(velor_app::World& world) {
    using render_toolkit::GizmoConfigStore;
    using render_toolkit::GizmoLineStyle;
    const auto* store = world.resource<GizmoConfigStore>();
    const auto* current = store != nullptr ? store->config(GizmoConfigStore::kDefaultGroup) : nullptr;
    // Covers both a missing store and a store without the default group. The code below relies on
    // fatal not returning, as it dereferences current.
    if (current == nullptr) velor_utils::fatal(kLineConfigMissing);
    // Works on a copy, since current is const and the store should be touched only for a real
    // edit.
    render_toolkit::GizmoConfig config = *current;
    ImGui::TextUnformatted("Line Width");
    ImGui::SameLine();
    bool changed =
        ImGui::SliderFloat("##line_width", &config.line_width, 0.0f, 5.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::TextUnformatted("Line Type");
    ImGui::SameLine();
    const std::string shown = render_toolkit::line_style_text(config.line_style);
    if (ImGui::BeginCombo("##line_type", shown.c_str())) {
        // styles and names are parallel arrays, and the loop bound of 3 has to match both.
        const GizmoLineStyle styles[] = {{GizmoLineStyle::Kind::Solid},
                                         {GizmoLineStyle::Kind::Dotted},
                                         GizmoLineStyle::dashed(kDashedGapScale, kDashedLineScale)};
        const char* names[] = {"Solid", "Dotted", "Dashed"};
        for (size_t i = 0; i < 3; ++i) {
            // Compares the kind alone, so a dashed style with other scales is still highlighted.
            // Clicking Dashed then replaces its scales with the constants above, and clicking the
            // highlighted row counts as a change too.
            if (ImGui::Selectable(names[i], config.line_style.kind == styles[i].kind)) {
                config.line_style = styles[i];
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    // Taken mutably only for an edit: that marks the store changed.
    if (changed) world.resource_mut<GizmoConfigStore>()->groups[std::string(GizmoConfigStore::kDefaultGroup)] = config;
}

void Gizmos::on_register(velor_app::App& app) {
    korvane_editor::add_panel::register_add_panel<Gizmos>(app, "Gizmos", false);
    // The gizmo plug-in keeps the ones it finds.
    app.world().init_resource<GizmosSettings>();
    app.world().init_resource<render_toolkit::GizmoConfigStore>();
}

void Gizmos::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    auto* s = context.world.resource_mut<GizmosSettings>();
    if (s == nullptr) velor_utils::fatal("GizmosSettings should be inserted by the gizmo plug-in");
    toggle_row("Axes", &s->draw_axes);
    toggle_row("Hierachy", &s->draw_hierarchy);
    toggle_row("Contacts", &s->draw_contacts);
    if (s->draw_contacts) slider_row("Contact Scale", &s->contact_scale, 0.001f, 1.0f);
    toggle_row("InitBound", &s->draw_init_bound);
    toggle_row("BVHColliderAabb", &s->draw_collider_aabbs, "Contact: plane-Yellow, other-Red, none-Green");
    toggle_row("BoundingVolume", &s->draw_bounding_volumes, "Only for BVH broadphase");
    // Sits beside the BoundingVolume switch and stays available while that switch is off, unlike
    // the contact scale slider above, which is hidden with its gizmo.
    rgba_button("##bounding_volume_color", s->bounding_volume_color);
    toggle_row("BVH", &s->draw_bvh, "Level 0 to 5+, Red to Green");
    toggle_row("BpGrid", &s->draw_bp_grid, "Grid in broadphase");
    toggle_row("Velocity", &s->draw_velocity, "Base linear velocity: Purple");
    camera_frustum_frame(*s);
    collider_frame(*s);
    joint_frame(*s);
    site_frame(*s);
    line_frame(context.world);
}

}  // namespace dazoduda::ui::gizmos
