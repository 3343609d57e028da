#pragma once
// The built-in viewport view's components, builder and registration. The
// drawing step (frame publishing, the camera image, the toolbar strip) is
// not here: draw is an empty seam, so a viewport pane paints nothing.

#include <cstdint>
#include <optional>
#include <variant>

#include <imgui.h>
#include "korvane_editor/view/view.hpp"

#include "render_toolkit/input.hpp"
#include "velor_app/asset/handle.hpp"
#include "velor_app/ecs/entity.hpp"

namespace korvane_editor::viewport {

// The marker of viewport views and the camera binding are the camera input
// gate's types, so that camera input follows the editor's viewports. The
// binding's `camera` of Free and Indexed is the resolved camera.
using ViewportState = render_toolkit::driver::ViewportState;
using ViewportCameraBinding = render_toolkit::driver::ViewportCameraBinding;

struct ViewportImageScale {
    static constexpr std::string_view kTypePath = "korvane_editor::viewport::ViewportImageScale";
    bool fit_to_size = true;
    bool keep_aspect_ratio = true;
    bool operator==(const ViewportImageScale&) const = default;
};

struct ViewportToolbarVisibility {
    static constexpr std::string_view kTypePath = "korvane_editor::viewport::ViewportToolbarVisibility";
    bool visible = true;
    bool operator==(const ViewportToolbarVisibility&) const = default;
};

// A camera's pixel viewport: position, size and depth range.
struct CameraViewport {
    uint32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
    float min_depth = 0.0f, max_depth = 1.0f;
    bool operator==(const CameraViewport&) const = default;
};

// The pane's rectangle as last published (not reflected).
struct ViewportFrame {
    velor_app::Entity window;
    Rect rect;
    uint8_t aspect_mode = 0;  // 1: fit the camera viewport to the camera's aspect ratio

    // The rectangle in the window's pixels: corners scaled, floored and
    // ceiled, clamped to the window; none when empty.
    std::optional<CameraViewport> logical_to_physical(const render_toolkit::Window& window) const;
};

// The largest viewport of that aspect ratio (width over height) centred in
// the given one; the input for an aspect that is not finite and positive.
CameraViewport fit_camera_viewport_aspect(CameraViewport viewport, float aspect);

// Which UI texture the view shows (not reflected).
struct ViewportImagePresentation {
    ImTextureID texture = nullptr;
    velor_app::asset::UntypedAssetId image;
};

// Removes the presentation from a live view entity that has one.
void clear_image_presentation(velor_app::World& world, velor_app::Entity view);

class Viewport final : public view::View {
public:
    static constexpr std::string_view kIdentity = "builtin::viewport";
    static constexpr std::string_view kTitle = "Viewport";

    static view::ViewBuilder<Viewport> builder();

    void on_register(velor_app::App& app) override;
    // Without the common panel frame: the image reaches the pane's edges.
    void draw_raw(const Rect& area, view::ViewDrawContext& context) override { draw(area, context); }
    void draw(const Rect& area, view::ViewDrawContext& context) override;
};

// The builder's camera: the binding Direct to `camera`.
view::ViewBuilder<Viewport> with_camera(view::ViewBuilder<Viewport> builder, velor_app::Entity camera);

}  // namespace korvane_editor::viewport

template <>
struct korvane_editor::view::TypePath<korvane_editor::viewport::ViewportState> {
    static constexpr std::string_view value = "korvane_editor::viewport::ViewportState";
};
template <>
struct korvane_editor::view::TypePath<korvane_editor::viewport::ViewportCameraBinding> {
    static constexpr std::string_view value = "korvane_editor::viewport::ViewportCameraBinding";
};
