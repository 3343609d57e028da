#include "dazoduda/ui/camera_toolbar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <compare>

#include "dazoduda/event.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/ui/camera.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "korvane_editor/workspace/commands.hpp"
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

std::vector<velor_app::Entity> scene_list(const velor_app::World& world) {
    const auto* render_world = world.resource<render::RenderWorld>();
    return render_world != nullptr ? render_world->scenes : std::vector<velor_app::Entity>{};
}

}  // namespace

bool toolbar_button(const char* label, float width) {
    return ImGui::Button(label, ImVec2(width, 32.0f));
}

bool ImageScaleToolbarItem::is_applicable(velor_app::Entity, std::optional<velor_app::Entity> camera,
                                          const velor_app::World& world) const {
    // A camera without a window renders into an image.
    return camera_alive(camera, world) && world.has<render_toolkit::Camera>(*camera) &&
           !world.has<render_toolkit::WindowCamera>(*camera);
}

void ImageScaleToolbarItem::draw(korvane_editor::view::ViewId, velor_app::Entity view, velor_app::World& world) {
    const auto* stored = world.get<ViewportImageScale>(view);
    const ViewportImageScale before = stored != nullptr ? *stored : ViewportImageScale{};
    ViewportImageScale scale = before;
    if (toolbar_button(kViewSize, kScaleItemWidth)) ImGui::OpenPopup("image.scale");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Image Scaling");
    ImGui::SetNextWindowSize(ImVec2(kScaleItemWidth, 0.0f));
    if (ImGui::BeginPopup("image.scale")) {
        ImGui::Checkbox("Fit to Size", &scale.fit_to_size);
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
    if (stored == nullptr) return;
    ViewportFrame frame = *stored;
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
        if (ticks == nullptr || !context.is_new(ticks->changed)) continue;
        if (auto next = resolved_binding(*world.get<ViewportCameraBinding>(view), world, scenes)) {
            context.commands.push([view, next = *next](velor_app::World& w) {
                if (w.alive(view)) w.insert(view, next);
            });
        }
    }
}

void arrange_free_camera_viewport(velor_app::World& world) {
    const auto free = system_camera(world);
    const auto scenes = scene_list(world);
    const velor_app::Tick now = world.change_tick();
    for (const velor_app::Entity view : world.with<ViewportCameraBinding>()) {
        const auto* ticks = world.component_ticks<ViewportCameraBinding>(view);
        if (ticks == nullptr || ticks->changed != now) continue;
        const ViewportCameraBinding binding = *world.get<ViewportCameraBinding>(view);
        if (!resolve_target(binding, world, scenes)) continue;
        ViewportCameraBinding next = binding;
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
        if (camera == free) return;
        if (camera_alive(camera, world)) continue;
        const auto* frame = world.get<ViewportFrame>(view);
        const float area = frame != nullptr ? (frame->rect.max_x - frame->rect.min_x) * (frame->rect.max_y - frame->rect.min_y)
                                            : 0.0f;
        // Larger areas first in the total order; the first entity wins a tie.
        if (!best || std::strong_order(area, best->area) > 0 ||
            (std::strong_order(area, best->area) == 0 && entity_before(view, best->view))) {
            best = Candidate{view, area};
        }
    }
    if (best) {
        world.insert(best->view, ViewportCameraBinding{ViewportCameraBinding::Direct{*free}});
        return;
    }
    auto* commands = world.resource_mut<korvane_editor::workspace::ViewerCommands>();
    const auto layout =
        korvane_editor::viewport::with_camera(korvane_editor::viewport::Viewport::builder(), *free).layout();
    if (commands == nullptr ||
        !commands->show_at(layout, korvane_editor::workspace::ViewPlacement{
                                       korvane_editor::workspace::ViewPlacement::AutoSibling{}})) {
        velor_log::warn(kLogTarget, "{}", kNoFreeViewport);
    }
}

void observe_scene_spawned(velor_app::World& world) {
    world.add_observer<event::SceneSpawnedEvent>([](velor_app::World& w, const event::SceneSpawnedEvent&, auto) {
        w.defer([](velor_app::World& at) { arrange_free_camera_viewport(at); });
    });
}

}  // namespace dazoduda::ui::camera
