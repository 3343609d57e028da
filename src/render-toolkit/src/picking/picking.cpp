/*
 * Turns the mouse cursor into hover, press and click events on mesh entities. In pre-update,
 * update_pointer_locations reads the cursor, mesh_backend casts a ray through each active camera
 * and fills HoverMap, and hover_and_press compares that map with the state kept per pointer to
 * write messages and PickingInteraction. The set order matters, because each stage reads what the
 * one before wrote in the same frame. camera_ray and pick_nearest do the geometry and keep no
 * state.
 */
#include "render_toolkit/picking/picking.hpp"

#include <algorithm>
#include <cmath>

namespace render_toolkit::picking {

using velor_app::Entity;
using velor_app::SystemContext;
using velor_app::World;

namespace {

// Per pointer: the entity each button went down on, and last frame's hover.
struct PointerPressState {
    // Indexed by the row in kMouseButtons, so the two arrays must keep the same length and order.
    std::array<std::optional<Entity>, 3> pressed;
    std::optional<Entity> hovered;
};

constexpr std::array<std::pair<MouseButton, PointerButton>, 3> kMouseButtons{{
    {MouseButton::Left, PointerButton::Primary},
    {MouseButton::Right, PointerButton::Secondary},
    {MouseButton::Middle, PointerButton::Middle},
}};

// Works backwards from the last set, so each set is placed before one that has already been
// handled.
void order_picking_sets(velor_app::App& app) {
    velor_app::Schedule& pre = app.main().schedule(velor_app::schedules::kPreUpdate);
    const std::string_view order[] = {kProcessInputSet, kBackendSet, kHoverSet, kPostHoverSet, kLastSet};
    const auto& sets = pre.sets();
    if (std::find(sets.begin(), sets.end(), order[4]) == sets.end()) pre.add_set_before(std::string(order[4]), "");
    for (int i = 3; i >= 0; --i) pre.add_set_before(std::string(order[i]), order[i + 1]);
}

// The mouse pointer follows the primary window's cursor; outside the window
// or not finite, it has no location and picks nothing.
void update_pointer_locations(SystemContext& context) {
    World& world = context.world;
    const std::optional<Entity> window_entity = primary_window_entity(world);
    for (const Entity pointer : world.with<PointerId, PointerLocation>()) {
        // Pointers of other kinds keep the location they were given elsewhere.
        if (world.get<PointerId>(pointer)->kind != PointerId::Kind::Mouse) continue;
        std::optional<Location> location;
        if (window_entity) {
            const Window& window = *world.get<Window>(*window_entity);
            const std::optional<Vec2> cursor = window.cursor_logical();
            if (window.cursor_inside() && cursor && std::isfinite(cursor->x) && std::isfinite(cursor->y)) {
                location = Location{*window_entity, *cursor};
            }
        }
        world.get_mut<PointerLocation>(pointer)->location = location;
    }
}

// Rebuilds the map from scratch, with one entry per pointer even when nothing is hit, so an old
// hover can't survive. With several cameras the smallest hit distance wins, each measured from its
// own ray's origin.
void mesh_backend(SystemContext& context) {
    World& world = context.world;
    HoverMap& map = world.init_resource<HoverMap>();
    map.entries.clear();
    const std::vector<Entity> cameras = world.with<Camera, WindowCamera, Transform, Projection>();
    for (const Entity pointer : world.with<PointerId, PointerLocation>()) {
        HoverMap::Entry entry{pointer, std::nullopt, INFINITY};
        const std::optional<Location>& location = world.get<PointerLocation>(pointer)->location;
        if (location) {
            for (const Entity camera : cameras) {
                const Camera& c = *world.get<Camera>(camera);
                if (!c.is_active || !c.target) continue;
                // A camera drawing into part of the window sees the cursor in its own pixels.
                const std::optional<Vec2> cursor = c.target->viewport_cursor(location->position);
                if (!cursor) continue;
                const std::optional<Ray> ray =
                    camera_ray(*world.get<Transform>(camera), *world.get<Projection>(camera), c, *cursor);
                if (!ray) continue;
                const auto hit = pick_nearest(world, *ray);
                if (hit && hit->second < entry.distance) {
                    entry.hovered = hit->first;
                    entry.distance = hit->second;
                }
            }
        }
        map.entries.push_back(entry);
    }
}

// A click needs press and release on the same entity: pressing on A, dragging to B and releasing
// there writes a press for A and no click. Interactions are gathered over all pointers first and
// applied to the entities afterwards, so one pointer can't overwrite the result of another.
void hover_and_press(SystemContext& context) {
    World& world = context.world;
    const HoverMap* map = world.resource<HoverMap>();
    const MouseButtons* buttons = world.resource<MouseButtons>();
    auto* presses = world.resource_mut<velor_app::Messages<PointerEvent<Press>>>();
    auto* clicks = world.resource_mut<velor_app::Messages<PointerEvent<Click>>>();
    auto* overs = world.resource_mut<velor_app::Messages<PointerEvent<Over>>>();
    std::vector<std::pair<Entity, PickingInteraction>> interactions;
    for (const Entity pointer : world.with<PointerId, PointerLocation, PointerPressState>()) {
        const PointerId id = *world.get<PointerId>(pointer);
        const std::optional<Location> location = world.get<PointerLocation>(pointer)->location;
        const std::optional<Entity> hovered = map ? map->hovered_by(pointer) : std::nullopt;
        PointerPressState& state = *world.get_mut<PointerPressState>(pointer);
        // Written only when the hovered entity changes. Leaving an entity clears state.hovered
        // below, so coming back to it counts as a new Over.
        if (hovered && hovered != state.hovered && location) overs->write({id, *location, *hovered, Over{}});
        state.hovered = hovered;
        if (id.kind == PointerId::Kind::Mouse && buttons != nullptr) {
            for (size_t b = 0; b < kMouseButtons.size(); ++b) {
                const auto [mouse, button] = kMouseButtons[b];
                if (buttons->just_pressed(mouse)) {
                    // Stored even when nothing is hovered, so a press on empty space can't become
                    // a click on the entity under the release.
                    state.pressed[b] = hovered;
                    if (hovered && location) presses->write({id, *location, *hovered, Press{button}});
                }
                // Tested after the press, so a button that goes down and up within one frame still
                // clicks.
                if (buttons->just_released(mouse)) {
                    if (state.pressed[b] && hovered == state.pressed[b] && location) {
                        clicks->write({id, *location, *hovered, Click{button}});
                    }
                    state.pressed[b].reset();
                }
            }
        }
        if (hovered) {
            // True only while the pointer is over the entity it pressed; dragging away drops this
            // state, and returning with the button still held restores it.
            const bool pressed = state.pressed[0] == hovered || state.pressed[1] == hovered || state.pressed[2] == hovered;
            interactions.emplace_back(*hovered, pressed ? PickingInteraction::Pressed : PickingInteraction::Hovered);
        }
    }
    for (const Entity entity : world.with<PickMesh>()) {
        PickingInteraction next = PickingInteraction::None;
        for (const auto& [e, i] : interactions) {
            // Keeps the strongest state when several pointers share an entity, which relies on the
            // enum order None, Hovered, Pressed.
            if (e == entity && i > next) next = i;
        }
        const PickingInteraction* now = world.get<PickingInteraction>(entity);
        if (now == nullptr) {
            world.insert(entity, next);
        } else if (*now != next) {
            *world.get_mut<PickingInteraction>(entity) = next;
        }
    }
}

}  // namespace

// An unknown pointer and a pointer over nothing both give an empty result.
std::optional<Entity> HoverMap::hovered_by(Entity pointer) const {
    for (const Entry& e : entries) {
        if (e.pointer == pointer) return e.hovered;
    }
    return std::nullopt;
}

// Pointers should be made here, because PointerPressState is private to these functions and
// hover_and_press passes over pointers that lack it. The trigger comes last, when the components
// are already in place.
Entity spawn_pointer(World& world, PointerId id) {
    const Entity pointer = world.spawn_with(id, PointerLocation{}, PointerPressState{});
    world.trigger(PointerAdded{}, pointer);
    return pointer;
}

// The cursor is in logical pixels of the viewport, with y pointing down. In an 800 by 600
// viewport, (400, 300) maps to (0, 0) and the corner (0, 0) to (-1, 1). Returns nothing without a
// target, for a cursor that isn't finite or for an empty viewport.
std::optional<Ray> camera_ray(const Transform& transform, const Projection& projection, const Camera& camera,
                              Vec2 cursor) {
    if (!camera.target || !std::isfinite(cursor.x) || !std::isfinite(cursor.y)) return std::nullopt;
    const Vec2 size = camera.target->logical_viewport_size();
    // Written as a negated test so that a NaN size is refused too.
    if (!(size.x > 0.0f && size.y > 0.0f)) return std::nullopt;
    const float ndc_x = 2.0f * cursor.x / size.x - 1.0f;
    const float ndc_y = 1.0f - 2.0f * cursor.y / size.y;
    if (const auto* p = std::get_if<PerspectiveProjection>(&projection)) {
        // fov is the vertical angle, and the width follows from the aspect ratio. At 90 degrees
        // and aspect 1.5, the corner (-1, 1) gives the local direction (-1.5, 1, -1) before it is
        // normalised.
        const float t = std::tan(0.5f * p->fov);
        const Vec3 local{{ndc_x * t * p->aspect_ratio, ndc_y * t, -1.0f}};
        return Ray{transform.translation, normalized(rotate(transform.rotation, local))};
    }
    const auto& o = std::get<OrthographicProjection>(projection);
    // Orthographic rays are all parallel, so the cursor shifts the origin across the view and
    // leaves the direction alone.
    const Vec3 offset{{0.5f * ndc_x * o.area_width * o.scale, 0.5f * ndc_y * o.area_height * o.scale, 0.0f}};
    return Ray{transform.translation + rotate(transform.rotation, offset),
               rotate(transform.rotation, Vec3{{0.0f, 0.0f, -1.0f}})};
}

// Tests each mesh in its own frame, so a tree needn't be rebuilt when its entity moves, turns or
// scales. Distances are compared in world units, which assumes that ray.direction has length 1; on
// a tie the entity listed first stays.
std::optional<std::pair<Entity, float>> pick_nearest(const World& world, const Ray& ray) {
    std::optional<std::pair<Entity, float>> best;
    for (const Entity entity : world.with<PickMesh, Transform>()) {
        const PickMesh& mesh = *world.get<PickMesh>(entity);
        if (!mesh.bvh) continue;
        const Transform& t = *world.get<Transform>(entity);
        if (t.scale[0] == 0.0f || t.scale[1] == 0.0f || t.scale[2] == 0.0f) continue;  // flattened away
        // Into the mesh's frame: undo translation, rotation, then scale.
        const Quat inverse{-t.rotation.x, -t.rotation.y, -t.rotation.z, t.rotation.w};
        Vec3 origin = rotate(inverse, ray.origin - t.translation);
        Vec3 direction = rotate(inverse, ray.direction);
        for (size_t i = 0; i < 3; ++i) {
            origin[i] /= t.scale[i];
            direction[i] /= t.scale[i];
        }
        // Undoing the scale changes the length of the direction. With a uniform scale of 2 and a
        // surface 6 units away, stretch is 0.5, the local hit is at 3, and 3 / 0.5 gives 6 again.
        const float stretch = korvane_math::norm(direction);
        const Ray local{origin, (1.0f / stretch) * direction};
        const Vec3 inverse_direction{{1.0f / local.direction[0], 1.0f / local.direction[1], 1.0f / local.direction[2]}};
        if (!mesh.bvh->bounds().hit(local.origin, inverse_direction, INFINITY)) continue;
        const std::optional<float> hit = mesh.bvh->intersect(local);
        if (!hit) continue;
        const float distance = *hit / stretch;  // back to world units
        if (!best || distance < best->second) best = std::pair{entity, distance};
    }
    return best;
}

void PickingPlugin::build(velor_app::App& app) {
    // hover_and_press writes to these queues without a null check, so they have to be registered
    // before it runs.
    app.add_message<PointerEvent<Press>>();
    app.add_message<PointerEvent<Click>>();
    app.add_message<PointerEvent<Over>>();
    app.world().init_resource<HoverMap>();
    order_picking_sets(app);
    app.add_system(velor_app::schedules::kPreUpdate, kProcessInputSet, "picking::update_pointer_locations",
                   update_pointer_locations);
    app.add_system(velor_app::schedules::kPreUpdate, kHoverSet, "picking::hover_and_press", hover_and_press);
}

void PickingPlugin::finish(velor_app::App& app) {
    // At finish, so that observers added by later plug-ins see the mouse pointer appear.
    spawn_pointer(app.world(), PointerId{});
}

void MeshPickingPlugin::build(velor_app::App& app) {
    // Checked first, so that the shared picking systems aren't registered a second time.
    if (!app.has_plugin("PickingPlugin")) app.add_plugin(std::make_unique<PickingPlugin>());
    app.add_system(velor_app::schedules::kPreUpdate, kBackendSet, "picking::mesh_backend", mesh_backend);
}

}  // namespace render_toolkit::picking
