/*
 * Keeps the override pass of cameras without a SystemCamera in step with their CameraRenderMode,
 * and passes the result to the render world. follow_camera_render_modes runs in PostUpdate and
 * compares each camera's mode with the one in ViewOverrideCache, building a new pass when the
 * needed product is absent. The extraction then rebuilds OverrideCameras from the cameras whose
 * pass has a size.
 */
#include "render_toolkit/render_utils/override_core.hpp"

#include <optional>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"

namespace render_toolkit::render_utils {

void insert_override_bundle(velor_app::World& world, velor_app::Entity camera, const OverrideBundle& bundle) {
    world.insert(camera, bundle.pass);
    world.insert(camera, CameraRenderMode{bundle.mode});
    world.insert(camera, ViewResolveKey{bundle.resolve_key});
    // A camera without ViewSettings still gets its pass, mode and key; just the sample count is
    // left out.
    if (auto* settings = world.get_mut<app::ViewSettings>(camera)) settings->msaa = bundle.msaa;
}

namespace {

bool holds_products_of(const OverridePass& pass, uint8_t mode) {
    if (mode == kModeSegmentation) return pass.segmentation != nullptr;
    if (mode == kModeDepth) return pass.depth != nullptr;
    // Modes without a product accept any existing pass, so going from depth to color keeps the
    // pass and its depth image.
    return true;
}

std::optional<std::pair<uint32_t, uint32_t>> drawn_size(const Camera& camera, const OverridePass* pass) {
    // A pass that already has a size keeps it over the target's. One of 0x0 falls through to the
    // viewport or target size.
    if (pass != nullptr && pass->width > 0 && pass->height > 0) return std::pair{pass->width, pass->height};
    if (!camera.target) return std::nullopt;
    const auto size = camera.target->viewport_physical_size.value_or(
        std::pair{camera.target->physical_width, camera.target->physical_height});
    if (size.first == 0 || size.second == 0) return std::nullopt;
    return size;
}

}  // namespace

void follow_camera_render_modes(velor_app::World& world) {
    ViewOverrideCache& cache = world.init_resource<ViewOverrideCache>();
    // Forgets dead entities, so the cache does not grow as cameras come and go.
    std::erase_if(cache.modes, [&](const auto& seen) { return !world.alive(seen.first); });
    for (const velor_app::Entity e : world.with<Camera, CameraRenderMode>()) {
        if (world.has<SystemCamera>(e)) continue;  // switched by SwitchCameraRenderModeCmd
        const uint8_t mode = world.get<CameraRenderMode>(e)->mode;
        // A camera seen for the first time is handled even though its cached mode already matches.
        // On the next frame the same mode is skipped, and a changed one is handled again.
        const auto [seen, first] = cache.modes.try_emplace(e, mode);
        if (!first && seen->second == mode) continue;
        seen->second = mode;
        const auto* pass = world.get<OverridePass>(e);
        if (pass != nullptr && holds_products_of(*pass, mode)) continue;
        const auto size = drawn_size(*world.get<Camera>(e), pass);
        if (!size) {
            cache.modes.erase(e);  // looked at again once the target has pixels
            continue;
        }
        OverridePass next;
        // The new pass takes the size found above, so a mode change alone does not resize the
        // view.
        next.width = size->first;
        next.height = size->second;
        const auto kind = mode == kModeSegmentation ? OverrideImageKind::Segmentation : OverrideImageKind::Depth;
        const bool has_product = mode == kModeSegmentation || mode == kModeDepth;
        set_render_products(next, mode,
                            has_product ? describe_override_image({next.width, next.height, kind}) : nullptr);
        world.insert(e, std::move(next));
    }
}

void extract_override_cameras(const velor_app::World& main, OverrideCameras& out) {
    // Starting from empty drops cameras that were removed, or lost their pass, since the last
    // extraction.
    out.views.clear();
    for (const velor_app::Entity e : main.with<Camera, OverridePass>()) {
        const OverridePass& pass = *main.get<OverridePass>(e);
        if (pass.width == 0 || pass.height == 0) continue;  // an inactive pass draws nothing
        const auto* mode = main.get<CameraRenderMode>(e);
        const auto* key = main.get<ViewResolveKey>(e);
        // A pass without a mode or key component is drawn as plain color.
        out.views[e] = {mode != nullptr ? mode->mode : kModeColor, key != nullptr ? key->key : kResolvePlain,
                        pass.width, pass.height};
    }
}

void OverrideCorePlugin::build(velor_app::App& app) {
    app.world().init_resource<ViewOverrideCache>();
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet,
                   "render_toolkit::render_utils::follow_camera_render_modes",
                   [](velor_app::SystemContext& c) { follow_camera_render_modes(c.world); });
    // Without a render sub-app the modes are still followed in the main world; there is just
    // nothing to extract to.
    if (app.render() == nullptr) return;
    app.render()->world().init_resource<OverrideCameras>();
    app.render()->add_system(velor_app::schedules::kExtract, velor_app::kDefaultSet,
                             "render_toolkit::render_utils::extract_cameras", [](velor_app::SystemContext& c) {
                                 extract_override_cameras(*c.main_world, *c.world.resource_mut<OverrideCameras>());
                             });
}

}  // namespace render_toolkit::render_utils
