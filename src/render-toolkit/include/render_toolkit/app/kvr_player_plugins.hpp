#pragma once
// The scene toolkit handed to a viewer as one plug-in group:
//
//     KvrPlayerPlugins{.no_camera_driver = false}.add_to(app);
//     app.add_plugin(std::move(*render_toolkit::app::RenderPlugin::create()));  // to draw
//
// in order LightTrackingPlugin (lights that track bodies), PbrShaderPlugin
// (the asset types of the meshes and standard materials the renderer draws)
// and, unless no_camera_driver is set, CameraDriverPlugin: camera input
// gating, the pan-orbit controller and auto focus (each kept when the host
// added it already), and the mouse-wheel field of view.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/app.hpp"

namespace render_toolkit {

// Plug-ins by name, added to an app in order.
struct PluginGroup {
    struct Entry {
        std::string name;
        std::function<std::unique_ptr<velor_app::Plugin>()> make;
    };
    std::vector<Entry> entries;

    void add_to(velor_app::App& app) const;
};

class PbrShaderPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "PbrShaderPlugin"; }
    void build(velor_app::App& app) override;
};

class CameraDriverPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "CameraDriverPlugin"; }
    void build(velor_app::App& app) override;
};

struct KvrPlayerPlugins {
    static constexpr std::string_view kName = "render_toolkit::KvrPlayerPlugins";
    bool no_camera_driver = false;

    PluginGroup build() const;
    void add_to(velor_app::App& app) const { build().add_to(app); }
};

}  // namespace render_toolkit
