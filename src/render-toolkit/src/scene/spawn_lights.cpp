/*
 * Turns light descriptions, grouped by the entity that carries them, into light entities. Each
 * light is converted, placed from its carrier's current transform, and then given either a Track
 * or a Carried component, which records how it relates to that carrier. The carriers and target
 * bodies must therefore exist, with their transforms, before apply runs.
 */
#include "render_toolkit/scene/spawn_lights.hpp"

#include <fmt/format.h>

#include <optional>
#include <variant>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/light_tracking.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/transform.hpp"
#include "velorin_render/scene_lights.hpp"

namespace render_toolkit::scene {

using velor_app::Entity;
namespace track = korvane_scene_descriptor::visuals::track_mode;

// Returns the lights in spawn order. A light that is refused, has no carrier transform or names an
// unknown target is skipped, so positions in the result need not match the entries.
std::vector<Entity> SpawnLightsCommand::apply(velor_app::World& world) const {
    std::vector<Entity> spawned;
    for (const auto& [carrier, entries] : lights) {
        for (const Entry& entry : entries) {
            auto converted = velorin_render::convert_light(entry.light, {}, shadows);
            if (!converted) {
                if (report_refused) {
                    velor_log::warn(kSceneTarget, fmt::runtime(velorin_render::kLightRefused), entry.label,
                                    converted.error());
                }
                continue;
            }
            // Looked up again for each entry and last read before the spawn, so no pointer into
            // the world is kept across a change to it.
            const Transform* at = world.get<Transform>(carrier);
            if (at == nullptr) {
                velor_log::error(kSceneTarget, "{}", kParentTransformNotFound);
                continue;
            }
            converted->world.reset();  // the transform carries the world's offset
            converted->layers = entry.layers;
            const Transform local{converted->position, velor_pbr::rotation_from_negative_z(converted->direction)};
            const bool point = converted->kind == velor_pbr::LightKind::Point;
            std::optional<Track> tracking;
            // The default placement follows the carrier fully: with the carrier at (0, 0, 1)
            // turned 90 degrees about Z, a light at (1, 0, 0) stands at (0, 1, 1).
            Transform placed{at->translation + rotate(at->rotation, local.translation),
                             normalized(at->rotation * local.rotation)};
            if (!point && std::holds_alternative<track::Track>(entry.light.mode)) {
                tracking = Track{std::nullopt, carrier, local.translation, 0.0f, 0.0f, true};
                // A tracking light takes the carrier's position but not its rotation, so the same
                // light would stand at (1, 0, 1) and keep its own direction.
                placed = Transform{at->translation + local.translation, local.rotation};
            } else if (const auto* target = std::get_if<track::TargetBody>(&entry.light.mode); target && !point) {
                const auto found = bodies.find(target->value);
                if (found == bodies.end()) {
                    velor_log::error(kSceneTarget, fmt::runtime(kTargetBodyNotFound), target->value);
                    continue;
                }
                // Point lights never get here: they have no direction to aim, so they stay carried
                // whatever their mode.
                tracking = Track{carrier, found->second, local.translation, 0.0f, 0.0f, true};
                // If the target has no transform yet, the light keeps the rotation it got from its
                // carrier.
                if (const Transform* aim = world.get<Transform>(found->second)) {
                    placed.rotation = looking_at(placed.translation, aim->translation);
                }
            }
            const Entity light =
                world.spawn_with(app::Light3d{*converted}, placed, app::Visibility{}, SceneMember{parent});
            if (tracking) {
                world.insert(light, std::move(*tracking));
            } else {
                world.insert(light, Carried{carrier, local});
            }
            if (converted->kind == velor_pbr::LightKind::Spot) world.insert(light, SpotLightMarker{});
            if (converted->kind == velor_pbr::LightKind::Directional) world.insert(light, DirectionalLightMarker{});
            spawned.push_back(light);
        }
    }
    return spawned;
}

}  // namespace render_toolkit::scene
