/*
 * Groups the plugins a player app needs and adds them in the order they were pushed.
 * KvrPlayerPlugins::build only lists makers; the plugins themselves are made when add_to runs.
 */
#include "render_toolkit/app/kvr_player_plugins.hpp"

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/driver/camera_aids.hpp"
#include "render_toolkit/driver/camera_input.hpp"
#include "render_toolkit/driver/pan_orbit.hpp"
#include "render_toolkit/light_tracking.hpp"
#include "velor_app/asset/plugin.hpp"

namespace render_toolkit {

namespace {
// A temporary P supplies the name, so P needs a default constructor; the stored maker builds a new
// P at each call.
template <class P>
PluginGroup::Entry entry() {
    return {std::string(P().name()), [] { return std::make_unique<P>(); }};
}
}  // namespace

void PluginGroup::add_to(velor_app::App& app) const {
    for (const Entry& e : entries) app.add_plugin(e.make());
}

// Registers the asset types the render plugin extracts. Without their stores its extract step
// finds no meshes, materials or images to copy.
void PbrShaderPlugin::build(velor_app::App& app) {
    velor_app::asset::init_asset<app::MeshAsset>(app);
    velor_app::asset::init_asset<StandardMaterial>(app);
    velor_app::asset::init_asset<app::TexturedMaterial>(app);
    velor_app::asset::init_asset<velor_image::ImageAsset>(app);
}

void CameraDriverPlugin::build(velor_app::App& app) {
    app.add_plugin(std::make_unique<driver::CameraInputPlugin>());
    app.add_plugin_if_not(std::make_unique<driver::PanOrbitCameraWrapperPlugin>());
    app.add_plugin_if_not(std::make_unique<driver::AutoFocusPlugin>());
    app.add_plugin(std::make_unique<driver::MouseWheelFovPlugin>());
}

PluginGroup KvrPlayerPlugins::build() const {
    PluginGroup group;
    group.entries.push_back(entry<LightTrackingPlugin>());
    group.entries.push_back(entry<PbrShaderPlugin>());
    if (!no_camera_driver) group.entries.push_back(entry<CameraDriverPlugin>());
    return group;
}

}  // namespace render_toolkit
