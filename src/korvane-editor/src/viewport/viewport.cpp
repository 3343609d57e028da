#include "korvane_editor/viewport/viewport.hpp"

#include <algorithm>
#include <cmath>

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

std::optional<CameraViewport> ViewportFrame::logical_to_physical(const render_toolkit::Window& window) const {
    const float f = window.effective_scale();
    auto clamp_to = [](float v, uint32_t size) {
        if (!(v > 0.0f)) return uint32_t{0};  // below zero or NaN
        return v >= float(size) ? size : static_cast<uint32_t>(v);
    };
    const uint32_t lo_x = clamp_to(std::floor(rect.min_x * f), window.physical_width);
    const uint32_t lo_y = clamp_to(std::floor(rect.min_y * f), window.physical_height);
    const uint32_t hi_x = clamp_to(std::ceil(rect.max_x * f), window.physical_width);
    const uint32_t hi_y = clamp_to(std::ceil(rect.max_y * f), window.physical_height);
    if (hi_x <= lo_x || hi_y <= lo_y) return std::nullopt;
    return CameraViewport{lo_x, lo_y, hi_x - lo_x, hi_y - lo_y, 0.0f, 1.0f};
}

CameraViewport fit_camera_viewport_aspect(CameraViewport viewport, float aspect) {
    if (!std::isfinite(aspect) || !(aspect > 0.0f) || viewport.width == 0 || viewport.height == 0) return viewport;
    const float w = float(viewport.width), h = float(viewport.height);
    auto rounded = [](float v, uint32_t cap) {
        const float r = std::round(v);  // halves away from zero
        const uint32_t n = r >= float(cap) ? cap : static_cast<uint32_t>(r);
        return std::min(std::max(n, uint32_t{1}), cap);
    };
    const uint32_t fitted_w = rounded(aspect * h, viewport.width);
    const uint32_t fitted_h = rounded(w / aspect, viewport.height);
    CameraViewport out = viewport;
    if (w / h > aspect) {
        out.width = fitted_w;
    } else {
        out.height = fitted_h;
    }
    out.x += (viewport.width - out.width) / 2;
    out.y += (viewport.height - out.height) / 2;
    return out;
}

void clear_image_presentation(velor_app::World& world, velor_app::Entity view) {
    if (world.alive(view)) world.remove<ViewportImagePresentation>(view);
}

void Viewport::draw(const Rect&, view::ViewDrawContext&) {
    // Seam: the drawing step (frame, camera image, toolbar) comes with the editor frame.
}

}  // namespace korvane_editor::viewport
