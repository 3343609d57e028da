// The toolkit's plug-in group: its entries with and without the camera
// driver, and a host's own pan-orbit controller kept.

#include "render_toolkit/app/kvr_player_plugins.hpp"

#include <gtest/gtest.h>

#include "headless_app.hpp"

namespace render_toolkit {
namespace {

std::vector<std::string> names(const PluginGroup& group) {
    std::vector<std::string> out;
    for (const auto& e : group.entries) out.push_back(e.name);
    return out;
}

TEST(KvrPlayerPlugins, TheCameraDriverComesLastUnlessLeftOut) {
    EXPECT_EQ(names(KvrPlayerPlugins{true}.build()),
              (std::vector<std::string>{"LightTrackingPlugin", "PbrShaderPlugin"}));
    EXPECT_EQ(names(KvrPlayerPlugins{false}.build()),
              (std::vector<std::string>{"LightTrackingPlugin", "PbrShaderPlugin", "CameraDriverPlugin"}));
}

TEST(KvrPlayerPlugins, AHostsOwnPanOrbitControllerIsKeptAndTheRestOfTheDriverAdded) {
    testing::HeadlessApp host;
    host.app.add_plugin(std::make_unique<driver::PanOrbitCameraWrapperPlugin>());
    KvrPlayerPlugins{}.add_to(host.app);
    for (const char* name : {"LightTrackingPlugin", "PbrShaderPlugin", "CameraDriverPlugin", "CameraInputPlugin",
                             "PanOrbitCameraWrapperPlugin", "AutoFocusPlugin", "MouseWheelFovPlugin"}) {
        EXPECT_TRUE(host.app.has_plugin(name)) << name;
    }
    host.frame();
    // Adding a present plug-in through add_plugin_if_not is no error.
    EXPECT_FALSE(host.app.add_plugin_if_not(std::make_unique<PbrShaderPlugin>()));
}

}  // namespace
}  // namespace render_toolkit
