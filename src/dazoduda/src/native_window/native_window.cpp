/*
 * Publishes the application's icon as a WindowIcon resource at start-up. The plugin registers a
 * kPreStartup system that decodes the embedded PNG through set_application_icon and
 * set_application_icon_from and stores its pixels in the world. An image that fails the checks
 * comes back as an IdentityError, which the system logs with the text from display, and start-up
 * goes on without this icon.
 */
#include "dazoduda/native_window.hpp"

#include "render_toolkit/window/window_plugin.hpp"
#include "velor_image/decode.hpp"
#include "velor_log/log.hpp"

namespace dazoduda::native_window {

std::string_view display(IdentityError error) {
    switch (error) {
        case IdentityError::NotMainThread: return "macOS application identity must be configured on the main thread";
        case IdentityError::InvalidIcon: return "embedded Velorin PNG is not a valid macOS image";
    }
    return "";
}

velor_utils::Result<void, IdentityError> set_process_name() { return {}; }

velor_utils::Result<void, IdentityError> set_application_icon_from(velor_app::World& world,
                                                                   std::span<const uint8_t> png) {
    auto image = velor_image::dyn_image_from_buffer(png, velor_image::hint::Explicit{velor_image::ImageFileFormat::Png});
    // Only a decoded 256 by 256 Rgba8 image passes; at four bytes a pixel that is 256 * 256 * 4 =
    // 262144 bytes. The null test has to come first, as the other tests read through image.
    if (!image || image->width != 256 || image->height != 256 ||
        image->layout != velor_image::PixelLayout::Rgba8) {
        return velor_utils::error(IdentityError::InvalidIcon);
    }
    // The pixel buffer is moved into the resource, so image's bytes must not be read after this.
    world.insert_resource(render_toolkit::window::WindowIcon{image->width, image->height, std::move(image->bytes)});
    return {};
}

velor_utils::Result<void, IdentityError> set_application_icon(velor_app::World& world) {
    return set_application_icon_from(world, icon_png());
}

void NativeWindowIntegrationPlugin::build(velor_app::App& app) {
    if (auto named = set_process_name(); !named) {
        app.world().insert_resource(PendingMacosIdentityDiagnostic{named.error()});
    }
    app.add_system(velor_app::schedules::kPreStartup, velor_app::kDefaultSet,
                   "dazoduda::native_window::apply_macos_application_icon", [](velor_app::SystemContext& c) {
                       if (const auto* pending = c.world.resource<PendingMacosIdentityDiagnostic>()) {
                           velor_log::error(kLogTarget, fmt::runtime(kProcessNameFailed), kAppName,
                                            display(pending->error));
                       }
                       if (auto icon = set_application_icon(c.world); !icon) {
                           velor_log::error(kLogTarget, fmt::runtime(kIconFailed), kAppName, display(icon.error()));
                       }
                   });
}

}  // namespace dazoduda::native_window
