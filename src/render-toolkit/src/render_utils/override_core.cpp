#include "render_toolkit/render_utils/override_core.hpp"

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"

namespace render_toolkit::render_utils {

void insert_override_bundle(velor_app::World& world, velor_app::Entity camera, const OverrideBundle& bundle) {
    world.insert(camera, bundle.pass);
    world.insert(camera, CameraRenderMode{bundle.mode});
    world.insert(camera, ViewResolveKey{bundle.resolve_key});
    if (auto* settings = world.get_mut<app::ViewSettings>(camera)) settings->msaa = bundle.msaa;
}

void extract_override_cameras(const velor_app::World& main, OverrideCameras& out) {
    out.views.clear();
    for (const velor_app::Entity e : main.with<Camera, OverridePass>()) {
        const OverridePass& pass = *main.get<OverridePass>(e);
        if (pass.width == 0 || pass.height == 0) continue;  // an inactive pass draws nothing
        const auto* mode = main.get<CameraRenderMode>(e);
        const auto* key = main.get<ViewResolveKey>(e);
        out.views[e] = {mode != nullptr ? mode->mode : kModeColor, key != nullptr ? key->key : kResolvePlain,
                        pass.width, pass.height};
    }
}

void OverrideCorePlugin::build(velor_app::App& app) {
    if (app.render() == nullptr) return;
    app.render()->world().init_resource<OverrideCameras>();
    app.render()->add_system(velor_app::schedules::kExtract, velor_app::kDefaultSet,
                             "render_toolkit::render_utils::extract_cameras", [](velor_app::SystemContext& c) {
                                 extract_override_cameras(*c.main_world, *c.world.resource_mut<OverrideCameras>());
                             });
}

}  // namespace render_toolkit::render_utils
