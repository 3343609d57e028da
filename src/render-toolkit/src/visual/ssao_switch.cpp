/*
 * Adds ambient occlusion to cameras while the config's switch is on, and takes it back when the
 * switch goes off. A resource that exists only while the switch is on remembers which cameras were
 * handled, so components set elsewhere survive.
 */
#include "render_toolkit/visual/ssao_switch.hpp"

#include <unordered_set>

#include "render_toolkit/camera.hpp"
#include "render_toolkit/ssao/ssao_settings.hpp"
#include "render_toolkit/visual/visual_config.hpp"

namespace render_toolkit::visual {

namespace {

// The cameras the switch has seen while on, and those it gave a component.
struct SsaoSwitchCameras {
    std::unordered_set<velor_app::Entity> seen;
    std::unordered_set<velor_app::Entity> given;
};

}  // namespace

void follow_ssao_switch(velor_app::World& world) {
    using ssao::ScreenSpaceAmbientOcclusion;
    const VisualConfig* config = world.resource<VisualConfig>();
    const bool on = config != nullptr && config->ssao_enabled;
    // Off with no resource means there is nothing to undo.
    if (!on && !world.has_resource<SsaoSwitchCameras>()) return;
    auto& cameras = world.init_resource<SsaoSwitchCameras>();
    if (!on) {
        for (const velor_app::Entity e : cameras.given) {
            if (world.alive(e)) world.remove<ScreenSpaceAmbientOcclusion>(e);
        }
        world.remove_resource<SsaoSwitchCameras>();
        return;
    }
    std::erase_if(cameras.seen, [&](velor_app::Entity e) { return !world.alive(e); });
    std::erase_if(cameras.given, [&](velor_app::Entity e) { return !world.alive(e); });
    for (const velor_app::Entity e : world.with<Camera, Projection>()) {
        // A camera gets one chance per switch-on: if its component is removed later, it is not
        // given again. One that already has the component counts as seen but not as given.
        if (!cameras.seen.insert(e).second || world.get<ScreenSpaceAmbientOcclusion>(e) != nullptr) continue;
        ScreenSpaceAmbientOcclusion settings;
        settings.quality_level = config->ssao_quality;
        settings.constant_object_thickness = config->ssao_thickness;
        world.insert(e, settings);
        cameras.given.insert(e);
    }
}

}  // namespace render_toolkit::visual
