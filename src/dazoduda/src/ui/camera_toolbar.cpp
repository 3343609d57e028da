/*
 * Draws the viewport toolbar's camera and scaling menus and keeps camera bindings pointing at real
 * entities. The camera menu collects a choice while it is drawn and applies it after the popup is
 * closed off. resolve_changed_viewport_camera_bindings fills in the entity of newly changed
 * bindings through deferred commands. arrange_free_camera_viewport, queued on each
 * SceneSpawnedEvent, does the same directly and then, if the layout options ask for it, finds a
 * viewport for the free camera.
 */
#include "dazoduda/ui/camera_toolbar.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <compare>

#include "dazoduda/event.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/ui/camera.hpp"
#include "korvane_editor/icons.hpp"
#include "korvane_editor/view/view.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "korvane_editor/workspace/commands.hpp"
#include "korvane_editor/workspace/tile_behavior.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_log/log.hpp"

namespace dazoduda::ui::camera {

namespace {

using korvane_editor::viewport::ViewportCameraBinding;
using korvane_editor::viewport::ViewportFrame;
using korvane_editor::viewport::ViewportImageScale;

constexpr const char* kViewSize = "\xE2\x86\x94  View Size";
constexpr std::string_view kLogTarget = "dazoduda::ui::camera";

bool camera_alive(std::optional<velor_app::Entity> camera, const velor_app::World& world) {
    return camera && world.alive(*camera);
}

// The fixed order of entities that breaks ties.
bool entity_before(velor_app::Entity a, velor_app::Entity b) {
    return std::pair(a.index, a.generation) < std::pair(b.index, b.generation);
}

// Without a RenderWorld the list is empty, so Indexed bindings resolve to nothing and menus offer
// at most the free camera.
std::vector<velor_app::Entity> scene_list(const velor_app::World& world) {
    const auto* render_world = world.resource<render::RenderWorld>();
    return render_world != nullptr ? render_world->scenes : std::vector<velor_app::Entity>{};
}

}  // namespace

bool toolbar_button(const char* label, float width) {
    return ImGui::Button(korvane_editor::icons::drawable_text(label).c_str(), ImVec2(width, 32.0f));
}

bool CameraSelectorToolbarItem::is_applicable(velor_app::Entity view, std::optional<velor_app::Entity>,
                                              const velor_app::World& world) const {
    return world.alive(view) && world.has<ViewportCameraBinding>(view);
}

// Choosing no camera wins over a chosen one. A default choice changes nothing, which is the usual
// case for a frame without a click.
void apply_camera_choice(velor_app::World& world, velor_app::Entity view, const CameraChoice& choice) {
    const auto* binding = world.get<ViewportCameraBinding>(view);
    const std::optional<velor_app::Entity> current = binding != nullptr ? binding->camera() : std::nullopt;
    if (choice.no_camera) {
        // A binding that yields no camera is left as it is rather than being overwritten with
        // Unbound.
        if (current) world.get_mut<ViewportCameraBinding>(view)->value = ViewportCameraBinding::Unbound{};
        return;
    }
    // Picking the current camera again writes nothing, so a Free or Indexed binding isn't turned
    // into a Direct one.
    if (choice.camera && choice.camera != current) {
        world.insert(view, ViewportCameraBinding{ViewportCameraBinding::Direct{*choice.camera}});
    }
}

void CameraSelectorToolbarItem::draw(korvane_editor::view::ViewId id, velor_app::Entity view,
                                     velor_app::World& world) {
    const auto* binding = world.alive(view) ? world.get<ViewportCameraBinding>(view) : nullptr;
    const std::optional<velor_app::Entity> current = binding != nullptr ? binding->camera() : std::nullopt;
    const auto entries = available_cameras(world, scene_list(world));
    const std::string label = current_label(entries, current);
    const std::string text = fmt::format("\xF0\x9F\x93\xB7  {}", label);
    if (toolbar_button(text.c_str(), kCameraSelectorWidth)) ImGui::OpenPopup("camera.select");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Camera: %s", label.c_str());
    // Clicks are only recorded here; the world is changed after EndPopup, once the rows no longer
    // use the entries and the current binding.
    CameraChoice choice;
    std::optional<velor_app::Entity> new_view;
    ImGui::SetNextWindowSize(ImVec2(kCameraSelectorWidth, 0.0f));
    if (ImGui::BeginPopup("camera.select")) {
        if (ImGui::Selectable("No Camera", !current)) choice.no_camera = true;
        const float h = ImGui::GetFrameHeight();
        auto rows = [&](bool image_output, const char* heading) {
            bool any = false;
            // Looks for a match first, so that a group without cameras shows neither separator nor
            // heading.
            for (const auto& e : entries) any |= e.image_output == image_output;
            if (!any) return;
            ImGui::Separator();
            ImGui::TextDisabled("%s", heading);
            for (const auto& e : entries) {
                if (e.image_output != image_output) continue;
                // Labels may repeat, so the entity index keeps the ImGui IDs of the rows apart.
                ImGui::PushID(static_cast<int>(e.camera.index));
                // A window camera belongs to one viewport at a time, so it can be picked only when
                // it is unbound or already shown in this view.
                const bool selectable = !e.bound_view || *e.bound_view == view;
                // Leaves room for the square button and the spacing before it, but never less than
                // h: 200 available with h 20 and spacing 8 gives 172.
                const float width =
                    std::max(ImGui::GetContentRegionAvail().x - h - ImGui::GetStyle().ItemSpacing.x, h);
                ImGui::BeginDisabled(!selectable);
                if (ImGui::Selectable(e.label.c_str(), e.camera == current, 0, ImVec2(width, h))) {
                    choice.camera = e.camera;
                }
                ImGui::EndDisabled();
                // ImGui reports no hover for disabled items unless this flag is given, and the
                // tooltip is there to explain the disabled row.
                if (!selectable && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                    ImGui::SetTooltip("Already bound to another Viewport");
                }
                ImGui::SameLine();
                // Stricter than selectable: a window camera shown in this very view can stay here
                // but can't be opened in a second one.
                const bool openable = !e.bound_view || e.image_output;
                ImGui::BeginDisabled(!openable);
                if (ImGui::Button("\xE2\x86\x97", ImVec2(h, h))) {
                    new_view = e.camera;
                    // A Selectable closes its popup when clicked, but a Button doesn't.
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndDisabled();
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                    ImGui::SetTooltip(openable ? "Show in New Viewport" : "Already bound to a Viewport");
                }
                ImGui::PopID();
            }
        };
        rows(false, "Window Outputs");
        rows(true, "Image Outputs");
        ImGui::EndPopup();
    }
    if (new_view) {
        auto* commands = world.resource_mut<korvane_editor::workspace::ViewerCommands>();
        const auto layout =
            korvane_editor::viewport::with_camera(korvane_editor::viewport::Viewport::builder(), *new_view).layout();
        // A missing ViewerCommands resource and a refused placement both end in the warning below.
        // On success the new viewport goes beside this one.
        if (commands != nullptr &&
            commands->show_at(layout, korvane_editor::workspace::ViewPlacement{
                                          korvane_editor::workspace::ViewPlacement::SiblingOf{id}})) {
            // Another frame lays the new viewport out at once.
            world.init_resource<korvane_editor::workspace::RepaintRequest>().requested = true;
        } else {
            velor_log::warn(kLogTarget, "failed to show Camera {} in a new Viewport",
                            korvane_editor::view::entity_text(*new_view));
        }
    }
    // The first line of this method allows for a dead view, and so must the write.
    if (world.alive(view)) apply_camera_choice(world, view, choice);
}

bool ImageScaleToolbarItem::is_applicable(velor_app::Entity, std::optional<velor_app::Entity> camera,
                                          const velor_app::World& world) const {
    // A camera without a window renders into an image.
    return camera_alive(camera, world) && world.has<render_toolkit::Camera>(*camera) &&
           !world.has<render_toolkit::WindowCamera>(*camera);
}

void ImageScaleToolbarItem::draw(korvane_editor::view::ViewId, velor_app::Entity view, velor_app::World& world) {
    const auto* stored = world.get<ViewportImageScale>(view);
    // Without a stored component the menu shows the defaults. The component is inserted only when
    // a box changes, so merely drawing the menu doesn't add it.
    const ViewportImageScale before = stored != nullptr ? *stored : ViewportImageScale{};
    ViewportImageScale scale = before;
    if (toolbar_button(kViewSize, kScaleItemWidth)) ImGui::OpenPopup("image.scale");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Image Scaling");
    ImGui::SetNextWindowSize(ImVec2(kScaleItemWidth, 0.0f));
    if (ImGui::BeginPopup("image.scale")) {
        ImGui::Checkbox("Fit to Size", &scale.fit_to_size);
        // Aspect ratio matters only while fitting; its value is kept while the box is disabled.
        ImGui::BeginDisabled(!scale.fit_to_size);
        ImGui::Checkbox("Keep Aspect Ratio", &scale.keep_aspect_ratio);
        ImGui::EndDisabled();
        ImGui::EndPopup();
    }
    if (scale != before) world.insert(view, scale);
}

bool WindowScaleToolbarItem::is_applicable(velor_app::Entity, std::optional<velor_app::Entity> camera,
                                           const velor_app::World& world) const {
    return camera_alive(camera, world) && world.has<render_toolkit::WindowCamera>(*camera);
}

void WindowScaleToolbarItem::draw(korvane_editor::view::ViewId, velor_app::Entity view, velor_app::World& world) {
    const auto* stored = world.get<ViewportFrame>(view);
    // Without a frame there is nothing to lock, so not even the button is drawn.
    if (stored == nullptr) return;
    ViewportFrame frame = *stored;
    // Only mode 1 shows as locked. Any other mode shows as unlocked and is kept until the box is
    // toggled, which writes 1 or 0.
    bool locked = frame.aspect_mode == 1;
    if (toolbar_button(kViewSize, kScaleItemWidth)) ImGui::OpenPopup("window.scale");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Window Camera Scaling");
    ImGui::SetNextWindowSize(ImVec2(kScaleItemWidth, 0.0f));
    if (ImGui::BeginPopup("window.scale")) {
        if (ImGui::Checkbox("Lock Aspect Ratio", &locked)) {
            frame.aspect_mode = locked ? 1 : 0;
            world.insert(view, frame);
        }
        ImGui::EndPopup();
    }
}

void resolve_changed_viewport_camera_bindings(velor_app::SystemContext& context) {
    velor_app::World& world = context.world;
    if (world.resource<render::RenderWorld>() == nullptr) {
        velor_log::error(kLogTarget, "Resource does not exist: dazoduda::render::RenderWorld");
        return;
    }
    const auto scenes = scene_list(world);
    for (const velor_app::Entity view : world.with<ViewportCameraBinding>()) {
        const auto* ticks = world.component_ticks<ViewportCameraBinding>(view);
        // Only bindings changed since this system last looked are resolved; the others are skipped
        // without a lookup.
        if (ticks == nullptr || !context.is_new(ticks->changed)) continue;
        if (auto next = resolved_binding(*world.get<ViewportCameraBinding>(view), world, scenes)) {
            // The write waits in the command queue, so the components aren't changed during the
            // walk, and the view may be gone by then. If the write brings the view back here on
            // the next run, resolved_binding finds the entity already stored and returns nothing,
            // so the updates settle.
            context.commands.push([view, next = *next](velor_app::World& w) {
                if (w.alive(view)) w.insert(view, next);
            });
        }
    }
}

// Works in two passes. The first fills in bindings changed at the current tick, so that the second
// doesn't take a viewport whose camera was merely unresolved for an empty one.
void arrange_free_camera_viewport(velor_app::World& world) {
    const auto free = system_camera(world);
    const auto scenes = scene_list(world);
    const velor_app::Tick now = world.change_tick();
    for (const velor_app::Entity view : world.with<ViewportCameraBinding>()) {
        const auto* ticks = world.component_ticks<ViewportCameraBinding>(view);
        if (ticks == nullptr || ticks->changed != now) continue;
        // Copied, because the insert below replaces the component it came from.
        const ViewportCameraBinding binding = *world.get<ViewportCameraBinding>(view);
        if (!resolve_target(binding, world, scenes)) continue;
        ViewportCameraBinding next = binding;
        // A target exists at this point, so an empty result means the binding is already up to
        // date; it is then written back unchanged.
        if (auto changed = resolved_binding(binding, world, scenes)) next = *changed;
        world.insert(view, next);
    }
    const auto* options = world.resource<korvane_editor::view::ViewerLayoutOptions>();
    if (options == nullptr || !options->arrange_free_camera_viewport || !free) return;

    struct Candidate {
        velor_app::Entity view;
        float area;
    };
    std::optional<Candidate> best;
    for (const velor_app::Entity view : world.with<korvane_editor::viewport::ViewportState, ViewportCameraBinding>()) {
        const auto camera = world.get<ViewportCameraBinding>(view)->camera();
        // free holds an entity here, so a viewport without a camera can't match. One viewport
        // already showing the free camera ends the search, whatever candidate was found before it.
        if (camera == free) return;
        // Viewports with a live camera are never taken over.
        if (camera_alive(camera, world)) continue;
        const auto* frame = world.get<ViewportFrame>(view);
        // A viewport without a frame counts as area 0, so it is chosen only when nothing larger is
        // empty: 800 by 600 gives 480000 and beats 400 by 300 with 120000. strong_order ranks
        // every float value, even NaN, so the pick doesn't depend on the order of the walk.
        const float area = frame != nullptr ? (frame->rect.max_x - frame->rect.min_x) * (frame->rect.max_y - frame->rect.min_y)
                                            : 0.0f;
        // Larger areas first in the total order; the first entity wins a tie.
        if (!best || std::strong_order(area, best->area) > 0 ||
            (std::strong_order(area, best->area) == 0 && entity_before(view, best->view))) {
            best = Candidate{view, area};
        }
    }
    // An empty viewport is reused before a new one is asked for.
    if (best) {
        world.insert(best->view, ViewportCameraBinding{ViewportCameraBinding::Direct{*free}});
        return;
    }
    auto* commands = world.resource_mut<korvane_editor::workspace::ViewerCommands>();
    const auto layout =
        korvane_editor::viewport::with_camera(korvane_editor::viewport::Viewport::builder(), *free).layout();
    // The null check must come first, as show_at is called through the same pointer. Either
    // failure leaves the free camera without a viewport and is only logged.
    if (commands == nullptr ||
        !commands->show_at(layout, korvane_editor::workspace::ViewPlacement{
                                       korvane_editor::workspace::ViewPlacement::AutoSibling{}})) {
        velor_log::warn(kLogTarget, "{}", kNoFreeViewport);
    }
}

void observe_scene_spawned(velor_app::World& world) {
    world.add_observer<event::SceneSpawnedEvent>([](velor_app::World& w, const event::SceneSpawnedEvent&, auto) {
        // Deferred so that bindings are rearranged by a queued command and not inside the observer
        // while the event is being handled.
        w.defer([](velor_app::World& at) { arrange_free_camera_viewport(at); });
    });
}

}  // namespace dazoduda::ui::camera
