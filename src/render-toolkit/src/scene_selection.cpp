/*
 * Turns pointer presses and clicks into Select and Deselect messages, and applies those messages
 * to the is_selected flag of ScenePickSelection. One system copies the shift state onto the
 * pointers, a second judges presses and clicks against the flags, and a third writes the flags.
 * The second only reads the flags, so all its decisions in one run rest on the same selection.
 * Presses clear the other entities, while clicks pick the target itself.
 */
#include "render_toolkit/scene_selection.hpp"

#include <algorithm>
#include <memory>

#include "render_toolkit/driver/camera_input.hpp"

namespace render_toolkit {

using picking::Click;
using picking::PointerButton;
using picking::PointerEvent;
using picking::PointerId;
using picking::PointerLocation;
using picking::Press;
using velor_app::Entity;
using velor_app::SystemContext;
using velor_app::World;

namespace {

// Searches the pointer entities for the one carrying this id. A pointer without PointerMultiselect
// is not found and counts as a plain, single-select pointer.
bool multiselect_of(const World& world, const PointerId& id) {
    for (const Entity pointer : world.with<PointerId, PointerMultiselect>()) {
        if (*world.get<PointerId>(pointer) == id) return world.get<PointerMultiselect>(pointer)->is_active;
    }
    return false;
}

// Whether the pointer belongs to the scene. In the editor the scene shows in
// a viewport pane, which is an interface window: there a click selects when
// the camera input would take it (the pane is hovered and owns the input,
// and no widget holds the pointer).
bool scene_has_pointer(const World& world) {
    if (world.has_resource<driver::Editor>()) return driver::CameraInputGate(world).allows_pointer(false);
    const UiContext* ui = world.resource<UiContext>();
    // With no UiContext resource there is no interface to compete with, so the scene has the
    // pointer.
    return ui == nullptr || !ui->wants_pointer;
}

}  // namespace

// A missing settings resource counts as disabled, so the systems guarded by this do not run.
bool SceneSelectionPluginSettings::should_run(const World& world) {
    const auto* s = world.resource<SceneSelectionPluginSettings>();
    return s != nullptr && s->enabled;
}

bool SceneSelectionPluginSettings::multiselect_should_run(const World& world) {
    const auto* s = world.resource<SceneSelectionPluginSettings>();
    return s != nullptr && s->enabled && s->shift_multiselect;
}

// Shift is one state for the whole keyboard, so the same value goes to every pointer that has
// PointerMultiselect. Without a Keys resource shift counts as released.
void multiselect_events(SystemContext& context) {
    const Keys* keys = context.world.resource<Keys>();
    const bool held = keys != nullptr && shift_held(*keys);
    for (const Entity pointer : context.world.with<PointerMultiselect>()) {
        context.world.get_mut<PointerMultiselect>(pointer)->is_active = held;
    }
}

// Works in three steps: presses clear other entities, a press that hit nothing may clear
// everything, and clicks select or toggle their target. Flags are not changed here, only messages
// written. Example without shift, with A and B selected: pressing A writes a Deselect for B, and
// the click on A then writes nothing because A is already selected.
void send_selection_events(SystemContext& context, SelectionEventCursors& cursors) {
    World& world = context.world;
    if (!scene_has_pointer(world)) {
        // Consumed unseen: left unread they would act a frame later, once the pointer is back.
        cursors.presses.read(*world.resource<velor_app::Messages<PointerEvent<Press>>>(), [](const auto&) {});
        cursors.clicks.read(*world.resource<velor_app::Messages<PointerEvent<Click>>>(), [](const auto&) {});
        return;
    }
    const auto& settings = *world.resource<SceneSelectionPluginSettings>();
    auto& selects = *world.resource_mut<velor_app::Messages<PointerEvent<Select>>>();
    auto& deselects = *world.resource_mut<velor_app::Messages<PointerEvent<Deselect>>>();
    const std::vector<Entity> selectable = world.with<ScenePickSelection>();
    auto selected = [&](Entity e) { return world.get<ScenePickSelection>(e)->is_selected; };

    // Pointers whose primary press reached a target in this run. The empty-click step below relies
    // on it, so it has to be filled before that step.
    std::vector<PointerId> pressing;
    cursors.presses.read(*world.resource<velor_app::Messages<PointerEvent<Press>>>(),
                         [&](const PointerEvent<Press>& press) {
                             if (press.event.button != PointerButton::Primary) return;
                             if (std::find(pressing.begin(), pressing.end(), press.pointer) == pressing.end()) {
                                 pressing.push_back(press.pointer);
                             }
                             // This return comes after the pointer is recorded, so a press on a
                             // NoDeselect target, or one made with shift held, still does not
                             // count as a click on empty space.
                             if (world.has<NoDeselect>(press.target) || multiselect_of(world, press.pointer)) return;
                             for (const Entity e : selectable) {
                                 // The pressed entity is left out, so pressing an already selected
                                 // entity keeps it selected.
                                 if (e != press.target && selected(e)) {
                                     deselects.write({press.pointer, press.location, e, Deselect{}});
                                 }
                             }
                         });

    const MouseButtons* buttons = world.resource<MouseButtons>();
    // The raw mouse button shows that a press happened, and an empty `pressing` shows that no
    // primary press message came with it. Together they mean the press landed on nothing. Without
    // a MouseButtons resource this step is skipped.
    if (settings.deselect_on_empty_click && buttons != nullptr && buttons->just_pressed(MouseButton::Left) &&
        pressing.empty()) {
        const std::vector<Entity> pointers = world.with<PointerId, PointerMultiselect>();
        // The raw button does not tell which pointer it belongs to, so one multiselecting pointer
        // is enough to keep the selection.
        const bool any_multiselect = std::any_of(pointers.begin(), pointers.end(), [&](Entity p) {
            return world.get<PointerMultiselect>(p)->is_active;
        });
        const std::vector<Entity> located = world.with<PointerId, PointerLocation>();
        if (!any_multiselect && !located.empty()) {
            // A Deselect message needs a pointer id and a location, which the raw button lacks.
            // They are borrowed from the first pointer that has both components; if its location
            // is empty, nothing is deselected.
            const Entity first = located.front();
            const std::optional<picking::Location>& location = world.get<PointerLocation>(first)->location;
            if (location) {
                for (const Entity e : selectable) {
                    if (selected(e)) deselects.write({*world.get<PointerId>(first), *location, e, Deselect{}});
                }
            }
        }
    }

    cursors.clicks.read(*world.resource<velor_app::Messages<PointerEvent<Click>>>(),
                        [&](const PointerEvent<Click>& click) {
                            if (click.event.button != PointerButton::Primary) return;
                            const ScenePickSelection* s = world.get<ScenePickSelection>(click.target);
                            // Entities without ScenePickSelection cannot be selected, so clicks on
                            // them end here.
                            if (s == nullptr) return;
                            // With shift the click toggles its target and leaves the rest alone:
                            // with A selected, a click on B writes a Select for B, and a click on
                            // A writes a Deselect for A.
                            if (multiselect_of(world, click.pointer)) {
                                if (s->is_selected) {
                                    deselects.write({click.pointer, click.location, click.target, Deselect{}});
                                } else {
                                    selects.write({click.pointer, click.location, click.target, Select{}});
                                }
                            } else if (!s->is_selected) {
                                selects.write({click.pointer, click.location, click.target, Select{}});
                            }
                        });
}

// Deselects are applied after selects, so an entity that has both waiting in one run ends up
// deselected. Targets that no longer have ScenePickSelection are passed over.
void update_state_from_events(SystemContext& context, SelectionStateCursors& cursors) {
    World& world = context.world;
    cursors.selects.read(*world.resource<velor_app::Messages<PointerEvent<Select>>>(),
                         [&](const PointerEvent<Select>& m) {
                             if (auto* s = world.get_mut<ScenePickSelection>(m.target)) s->is_selected = true;
                         });
    cursors.deselects.read(*world.resource<velor_app::Messages<PointerEvent<Deselect>>>(),
                           [&](const PointerEvent<Deselect>& m) {
                               if (auto* s = world.get_mut<ScenePickSelection>(m.target)) s->is_selected = false;
                           });
}

void SceneSelectionPlugin::build(velor_app::App& app) {
    World& world = app.world();
    world.init_resource<SceneSelectionPluginSettings>();
    app.add_message<PointerEvent<Select>>();
    app.add_message<PointerEvent<Deselect>>();
    if (!app.has_plugin("PickingPlugin")) app.add_plugin(std::make_unique<picking::PickingPlugin>());
    namespace s = velor_app::schedules;
    app.add_system(s::kPreUpdate, picking::kProcessInputSet, "scene_selection::multiselect_events",
                   multiselect_events, SceneSelectionPluginSettings::multiselect_should_run);
    // The cursors are held by a shared pointer in the system's closure, so the read position lasts
    // from one run to the next.
    auto event_cursors = std::make_shared<SelectionEventCursors>();
    app.add_system(s::kPreUpdate, picking::kPostHoverSet, "scene_selection::send_selection_events",
                   [event_cursors](SystemContext& c) { send_selection_events(c, *event_cursors); },
                   SceneSelectionPluginSettings::should_run);
    auto state_cursors = std::make_shared<SelectionStateCursors>();
    app.add_system(s::kPreUpdate, picking::kPostHoverSet, "scene_selection::update_state_from_events",
                   [state_cursors](SystemContext& c) { update_state_from_events(c, *state_cursors); },
                   SceneSelectionPluginSettings::should_run);
    world.add_observer<picking::PointerAdded>(
        [](World& w, const picking::PointerAdded&, std::optional<Entity> target) {
            // multiselect_events only updates pointers that already have this component, so each
            // new pointer entity gets one here.
            if (target) w.insert(*target, PointerMultiselect{});
        });
}

}  // namespace render_toolkit
