#pragma once
// The built-in viewport view's components, builder, registration and
// drawing step: the pane's rectangle published as a ViewportFrame, the bound
// camera's image painted as a user texture of the UI, and the viewport
// toolbar over the pane's top edge. Components are written only on a real
// change, so that their readers' change filters mean something.

#include <cstdint>
#include <functional>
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
    bool operator==(const ViewportImagePresentation&) const = default;
};

// What the render side provides. The image a camera renders into (none for
// a camera that is gone, renders to a window or whose image is not loaded),
// and the UI's texture registry, which registers an image weakly on first
// use so that the texture is dropped with the image.
struct CameraImage {
    velor_app::asset::UntypedAssetId image;
    uint32_t width = 0, height = 0;
};
struct ViewportImageSource {
    std::function<std::optional<CameraImage>(const velor_app::World&, velor_app::Entity camera)> image_of;
};
struct ViewportUserTextures {
    std::function<std::optional<ImTextureID>(const CameraImage&)> texture_of;
};

// The sources the viewport registers unless the host inserted its own:
// the window loop's textures of the cameras' images
// (render_toolkit::window::CameraTextures).
ViewportImageSource window_camera_image_source();
ViewportUserTextures window_camera_user_textures();

// Where an image of width x height goes in the pane: fitted with or
// without its aspect ratio, or one pixel per point, centred; empty at the
// centre for an empty image or an inverted pane.
Rect image_rect(const Rect& pane, uint32_t width, uint32_t height, const ViewportImageScale& scale);

// The toolbar's strip: inset 12 from the left, top and right, at most 48
// high; none for a pane of 12 points or less in either direction.
std::optional<Rect> toolbar_strip(const Rect& pane);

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
