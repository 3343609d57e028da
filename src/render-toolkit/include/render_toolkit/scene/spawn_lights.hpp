#pragma once
// SpawnLightsCommand: scene-description lights as light entities that move
// with what carries them. Lights are grouped by their parent entity (a
// link's entity, or a world's root). By the light's mode:
// - Fixed: rides on the parent (Carried), its position and direction in the
//   parent's frame;
// - Track: follows the parent's position at its offset along the world axes,
//   keeping its own direction (Track without body);
// - TargetBody: rides on the parent at its offset and aims at the named body
//   (Track with body), looked up in `bodies`.
// Point lights have no direction to keep or aim: they ride on their parent
// whatever the mode. Every light is spawned as a member of `parent`'s scene.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane_scene_descriptor/visuals/light.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_pbr/render_layers.hpp"

namespace render_toolkit::scene {

inline constexpr std::string_view kTargetBodyNotFound = "Target body not found: {}";
inline constexpr std::string_view kParentTransformNotFound = "Parent transform not found";

struct SpawnLightsCommand {
    struct Entry {
        korvane_scene_descriptor::visuals::Light light;
        velor_pbr::LayerMask layers;  // the instances it lights; empty: every world's
        std::string label;            // names the light in messages
    };
    std::vector<std::pair<velor_app::Entity, std::vector<Entry>>> lights;
    std::map<std::string, velor_app::Entity> bodies;
    velor_app::Entity parent;  // the world root the lights belong to
    bool shadows = true;
    bool report_refused = true;  // log lights the renderer refuses (once per spawn, not per world)

    // The spawned lights; a refused light, an unknown target body or a parent
    // without transform is logged and skipped.
    std::vector<velor_app::Entity> apply(velor_app::World& world) const;
};

}  // namespace render_toolkit::scene
