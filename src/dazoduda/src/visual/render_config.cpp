/*
 * Turns a model's visual settings and the spawn's switches into the render configuration resource,
 * then pushes that configuration onto cameras. Writing comes first: it measures the window,
 * settles the resolution scale of screen-space GI, scales the clip ranges by the model's size and
 * decides which effects run. Applying reads the stored resource back and updates camera layers,
 * the batch mask and the GI components, and does nothing while the resource is absent.
 */
#include "dazoduda/visual/render_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "dazoduda/visual/system_camera.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/render_utils/render_layers.hpp"
#include "render_toolkit/ssgi/ssgi_settings.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/render_layers.hpp"
#include "velorin/compile/components.hpp"
#include "velorin_hl/compile/worldbound.hpp"

namespace dazoduda::visual {

namespace {

// Optional values as the log lines show them.
std::string shown(const std::optional<uint32_t>& value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}
std::string shown(const std::optional<std::pair<uint32_t, uint32_t>>& size) {
    return size ? fmt::format("Some(({}, {}))", size->first, size->second) : std::string("None");
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> primary_window_size(const velor_app::World& world) {
    const auto windows = world.with<render_toolkit::Window, render_toolkit::PrimaryWindow>();
    // No primary window and several of them both count as unknown, since neither case names one
    // size.
    if (windows.size() != 1) return std::nullopt;
    const auto& window = *world.get<render_toolkit::Window>(windows.front());
    // A window with a zero side, such as 0 x 720, reports 1 x 720, so callers never get a zero
    // size.
    return std::pair{std::max(window.physical_width, 1u), std::max(window.physical_height, 1u)};
}

void write_visual_config(velor_app::World& world, const velorin_core::model::Model& model,
                         const io::SceneLoadingSettings& settings) {
    const auto window = primary_window_size(world);
    velor_log::info(kLogTarget, kWindowSizeAtLoad, shown(window));
    const korvane_scene_descriptor::visuals::Visual visual = model.try_get<velorin::compile::Visuals>()
                                                                 ? model.get<velorin::compile::Visuals>().visual
                                                                 : korvane_scene_descriptor::visuals::Visual{};
    // Stays empty without a known window, as the scale depends on the pixel count; the empty value
    // is passed on to set_render_effect.
    std::optional<uint32_t> effective;
    if (window) {
        // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
        const uint64_t pixels = uint64_t(window->first) * uint64_t(window->second);
        const uint32_t requested = visual.ssgi.resolution_scale;
        effective = render_toolkit::ssgi::effective_resolution_scale(pixels, requested);
        if (*effective != requested) velor_log::info(kLogTarget, kSsgiDowngraded, requested, *effective, pixels);
    }
    velor_log::info(kLogTarget, kSsgiEffective, shown(effective), shown(window));

    // Half the diagonal of the model's bounds. Without bounds it stays 0, which makes the
    // distances derived from it 0 too.
    float radius = 0.0f;
    if (const auto* bound = model.try_get<velorin_hl::compile::worldbound::WorldBound>()) {
        radius = 0.5f * korvane_math::norm(bound->max - bound->min);
    }
    auto& config = world.init_resource<render_toolkit::visual::VisualConfig>();
    config.geometry_group_mask = render_toolkit::visual::kDefaultGeometryGroupMask;
    // With z_far 50 and radius 2, end_view is 99.8 to 100 and the near range is 0.02 to 0.04.
    config.end_view = {(visual.z_far - 0.1f) * radius, visual.z_far * radius};
    config.near_range = {!visual.disable_near_clip, {0.01f * radius, 0.02f * radius}};
    // An effect is on when the model asks for it and the spawn allows it;
    // screen-space GI brings its own occlusion, so ambient occlusion gives way to it.
    korvane_scene_descriptor::visuals::SsgiSettings ssgi = visual.ssgi;
    // Settled before the occlusion test below reads it: if the model asks for GI but the spawn
    // forbids it, ambient occlusion can still be on.
    ssgi.active = ssgi.active && settings.enable_ssgi;
    render_toolkit::visual::set_render_effect(config, visual.ssao && settings.enable_ssao && !ssgi.active, ssgi,
                                              visual.oit && settings.enable_oit, effective);
    // The spawn's cameras take ambient occlusion at its finest named level.
    config.ssao_quality = {render_toolkit::ssao::QualityKind::Ultra};
    config.ssao_thickness = render_toolkit::ssao::ScreenSpaceAmbientOcclusion{}.constant_object_thickness;
    world.insert_resource(render_toolkit::app::ShadowMapSizes{visual.dir_shadow_size, visual.point_shadow_size});
}

void apply_visual_config(velor_app::World& world) {
    const auto* config = world.resource<render_toolkit::visual::VisualConfig>();
    if (config == nullptr) return;
    // Copied out first, so that nothing reads through config once the calls below start changing
    // the world.
    const uint32_t mask = config->geometry_group_mask;
    const bool ssgi_on = config->ssgi_enabled;
    const render_toolkit::ssgi::ScreenSpaceGlobalIllumination settings = config->ssgi_settings;
    render_toolkit::render_utils::update_cameras_render_layers(world, mask, velor_pbr::kLayersPerWorld);
    // Batched cameras show the groups the cameras show.
    if (auto* batch = world.resource_mut<render_toolkit::batch_render::types::BatchRenderSetting>()) {
        batch->group_mask = mask;
    }
    // With GI off, the cameras' existing components are left as they are.
    if (ssgi_on) copy_ssgi_settings(world, settings);
}

void copy_ssgi_settings(velor_app::World& world, const render_toolkit::ssgi::ScreenSpaceGlobalIllumination& settings) {
    using render_toolkit::ssgi::ScreenSpaceGlobalIllumination;
    for (const velor_app::Entity e : world.with<ScreenSpaceGlobalIllumination>()) {
        auto* component = world.get_mut<ScreenSpaceGlobalIllumination>(e);
        // These two belong to the camera rather than to the shared settings; they are saved here
        // because the assignment overwrites the whole component.
        const auto target = component->target;
        const auto viewport = component->viewport;
        *component = settings;
        component->target = target;
        component->viewport = viewport;
    }
}

}  // namespace dazoduda::visual
