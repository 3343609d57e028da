#include "korvane_editor/viewport/viewport.hpp"

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/view/type_registry.hpp"

namespace korvane_editor::viewport {

view::ViewBuilder<Viewport> Viewport::builder() {
    view::ViewBuilder<Viewport> out = view::default_builder<Viewport>();
    out.components.insert(ViewportState{});
    out.components.insert(ViewportCameraBinding{});
    out.components.insert(ViewportImageScale{});
    out.components.insert(ViewportToolbarVisibility{});
    return out;
}

view::ViewBuilder<Viewport> with_camera(view::ViewBuilder<Viewport> builder, velor_app::Entity camera) {
    builder.components.insert(ViewportCameraBinding{ViewportCameraBinding::Direct{camera}});
    return builder;
}

void Viewport::on_register(velor_app::App& app) {
    add_panel::register_add_panel<Viewport>(app, "Viewport", true);
    view::TypeRegistry& types = app.world().init_resource<view::TypeRegistry>();
    types.register_component<ViewportState>();
    types.register_component<ViewportCameraBinding>();
    types.register_component<ViewportImageScale>();
    types.register_component<ViewportToolbarVisibility>();
    // The viewport toolbar registry is installed here once the toolbar exists.
}

void Viewport::draw(const Rect&, view::ViewDrawContext&) {
    // Seam: the drawing step (frame, camera image, toolbar) comes with the editor frame.
}

}  // namespace korvane_editor::viewport
