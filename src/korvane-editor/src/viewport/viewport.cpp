/*
 * Shows a camera's image in an editor panel, with a toolbar over it. On each draw the view first
 * publishes its rectangle as a ViewportFrame, then looks up the bound camera's image through
 * ViewportImageSource and its texture through ViewportUserTextures, paints it clipped to the pane
 * and draws the toolbar last. The two sources are replaceable resources; on_register falls back to
 * a pair that reads the window loop's camera textures, and these two belong together because one
 * encodes the texture number that the other decodes. The free functions hold the geometry for
 * pixels, aspect ratio, image placement and toolbar.
 */
#include "korvane_editor/viewport/viewport.hpp"

#include <algorithm>
#include <cmath>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/view/registry.hpp"
#include "korvane_editor/view/type_registry.hpp"
#include "korvane_editor/viewport/viewport_toolbar.hpp"
#include "render_toolkit/window/frame_host.hpp"
#include "velor_utils/type_id.hpp"

namespace korvane_editor::viewport {

// The component types put in here must also be registered in on_register, otherwise
// materialize_view rejects the view with MissingTypeRegistration.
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
    app.world().init_resource<ViewportToolbarRegistry>();
    // The window loop's camera textures, unless the host brought its own source.
    if (!app.world().has_resource<ViewportImageSource>()) app.world().insert_resource(window_camera_image_source());
    if (!app.world().has_resource<ViewportUserTextures>()) app.world().insert_resource(window_camera_user_textures());
}

namespace {
// A camera texture as an image id: the texture's number in the window loop's UI.
struct WindowCameraTexture {};
}  // namespace

ViewportImageSource window_camera_image_source() {
    return {[](const velor_app::World& world, velor_app::Entity camera) -> std::optional<CameraImage> {
        const auto* textures = world.resource<render_toolkit::window::CameraTextures>();
        if (textures == nullptr) return std::nullopt;
        const auto found = textures->by_camera.find(camera);
        if (found == textures->by_camera.end()) return std::nullopt;
        // The texture handle travels as a 32-bit asset index, and window_camera_user_textures
        // turns that index back into the handle. The round trip holds for handles that fit in 32
        // bits.
        const auto number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(found->second.texture));
        return CameraImage{{velor_utils::type_id<WindowCameraTexture>(), velor_app::asset::AssetIndex{number, 0}},
                           found->second.width, found->second.height};
    }};
}

ViewportUserTextures window_camera_user_textures() {
    return {[](const CameraImage& image) -> std::optional<ImTextureID> {
        const auto* index = std::get_if<velor_app::asset::AssetIndex>(&image.image.key);
        // The type check comes on top of the index check because another kind of asset can carry
        // an index too, and its number would mean nothing as a texture.
        if (image.image.type != velor_utils::type_id<WindowCameraTexture>() || index == nullptr) return std::nullopt;
        return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(index->index));
    }};
}

// Converts the logical rectangle to whole physical pixels, rounding outwards so that partly
// covered pixels count. At scale 1.5, x from 10.5 to 20.5 becomes 15.75 to 30.75, so the result
// starts at 15 and is 16 wide.
std::optional<CameraViewport> ViewportFrame::logical_to_physical(const render_toolkit::Window& window) const {
    const float f = window.effective_scale();
    auto clamp_to = [](float v, uint32_t size) {
        if (!(v > 0.0f)) return uint32_t{0};  // below zero or NaN
        // Compared before the cast, since converting a float beyond the range of uint32_t is
        // undefined.
        return v >= float(size) ? size : static_cast<uint32_t>(v);
    };
    const uint32_t lo_x = clamp_to(std::floor(rect.min_x * f), window.physical_width);
    const uint32_t lo_y = clamp_to(std::floor(rect.min_y * f), window.physical_height);
    const uint32_t hi_x = clamp_to(std::ceil(rect.max_x * f), window.physical_width);
    const uint32_t hi_y = clamp_to(std::ceil(rect.max_y * f), window.physical_height);
    // A rectangle wholly outside the window has both edges clamped to the same value and ends
    // here. The test also keeps the unsigned subtractions below from wrapping.
    if (hi_x <= lo_x || hi_y <= lo_y) return std::nullopt;
    return CameraViewport{lo_x, lo_y, hi_x - lo_x, hi_y - lo_y, 0.0f, 1.0f};
}

// Shrinks one side of the viewport to reach the aspect ratio and centres the result; it never
// grows. 1600 by 900 at an aspect of 4/3 is too wide, so the width becomes 1200 and x moves right
// by 200. An unusable aspect or an empty viewport comes back unchanged.
CameraViewport fit_camera_viewport_aspect(CameraViewport viewport, float aspect) {
    if (!std::isfinite(aspect) || !(aspect > 0.0f) || viewport.width == 0 || viewport.height == 0) return viewport;
    const float w = float(viewport.width), h = float(viewport.height);
    auto rounded = [](float v, uint32_t cap) {
        const float r = std::round(v);  // halves away from zero
        const uint32_t n = r >= float(cap) ? cap : static_cast<uint32_t>(r);
        // Keeps at least one pixel: 100 by 100 at an aspect of 1000 gives a height of 0.1, which
        // rounds to 0 and is raised to 1.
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
    // Integer halving drops the odd pixel, so any leftover one lies on the right or at the bottom.
    out.x += (viewport.width - out.width) / 2;
    out.y += (viewport.height - out.height) / 2;
    return out;
}

void clear_image_presentation(velor_app::World& world, velor_app::Entity view) {
    if (world.alive(view)) world.remove<ViewportImagePresentation>(view);
}

// Places the image around the centre of the pane. Without fit_to_size it keeps its pixel size and
// may reach beyond the pane; without keep_aspect_ratio it fills the pane. Otherwise the smaller of
// the two ratios scales both sides: 400 by 200 in a pane of 800 by 600 gives a factor of min(2, 3)
// = 2, so 800 by 400 with 100 free above and below.
Rect image_rect(const Rect& pane, uint32_t width, uint32_t height, const ViewportImageScale& scale) {
    const float cx = (pane.min_x + pane.max_x) * 0.5f, cy = (pane.min_y + pane.max_y) * 0.5f;
    auto centred = [&](float w, float h) { return Rect{cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f}; };
    // An empty image or an inverted pane gives a rectangle without area, which also keeps the
    // divisions below from dividing by zero.
    if (width == 0 || height == 0 || pane.min_x > pane.max_x || pane.min_y > pane.max_y) return centred(0.0f, 0.0f);
    const float w = float(width), h = float(height);
    if (!scale.fit_to_size) return centred(w, h);
    if (!scale.keep_aspect_ratio) return pane;
    // fmin and fmax ignore a NaN operand.
    const float k = std::fmax(0.0f, std::fmin(pane.width() / w, pane.height() / h));
    return centred(w * k, h * k);
}

// A pane of 800 by 600 at the origin gives a strip from (12, 12) to (788, 60). A low pane cuts the
// strip off at its own bottom edge, and a pane no wider or no higher than the inset has no strip.
std::optional<Rect> toolbar_strip(const Rect& pane) {
    constexpr float kInset = 12.0f, kMaxHeight = 48.0f;
    if (pane.min_x + kInset >= pane.max_x || pane.min_y + kInset >= pane.max_y) return std::nullopt;
    return Rect{pane.min_x + kInset, pane.min_y + kInset, pane.max_x - kInset,
                std::min(pane.min_y + kInset + kMaxHeight, pane.max_y)};
}

namespace {

bool same_frame(const ViewportFrame& a, const ViewportFrame& b) {
    // Float equality: a NaN coordinate is always a change.
    return a.aspect_mode == b.aspect_mode && a.window == b.window && a.rect.min_x == b.rect.min_x &&
           a.rect.min_y == b.rect.min_y && a.rect.max_x == b.rect.max_x && a.rect.max_y == b.rect.max_y;
}

void publish_frame(velor_app::World& world, velor_app::Entity view, velor_app::Entity window, const Rect& area) {
    if (!world.has<ViewportState>(view)) return;
    const ViewportFrame* old = world.get<ViewportFrame>(view);
    // The insert below replaces the whole component, so the aspect mode is carried over from the
    // old frame; a first frame starts with 0.
    const ViewportFrame next{window, area, old != nullptr ? old->aspect_mode : uint8_t{0}};
    if (old != nullptr && same_frame(*old, next)) return;
    world.insert(view, next);
}

// The image and its texture; false when nothing is to be painted.
bool present_image(velor_app::World& world, velor_app::Entity view, CameraImage& image, ImTextureID& texture) {
    const ViewportCameraBinding* binding = world.get<ViewportCameraBinding>(view);
    const std::optional<velor_app::Entity> camera = binding != nullptr ? binding->camera() : std::nullopt;
    const ViewportImageSource* source = world.resource<ViewportImageSource>();
    std::optional<CameraImage> found;
    // A missing binding, a dead camera, a missing source and a source without an image all leave
    // found empty. The old presentation is then removed, so the view does not go on naming an
    // image it no longer has.
    if (camera && world.alive(*camera) && source != nullptr && source->image_of) found = source->image_of(world, *camera);
    if (!found) {
        clear_image_presentation(world, view);
        return false;
    }
    // Without a texture registry, or one that refuses, the last presentation stays.
    const ViewportUserTextures* textures = world.resource<ViewportUserTextures>();
    if (textures == nullptr || !textures->texture_of) return false;
    const std::optional<ImTextureID> id = textures->texture_of(*found);
    if (!id) return false;
    const ViewportImagePresentation next{*id, found->image};
    const ViewportImagePresentation* old = world.get<ViewportImagePresentation>(view);
    if (old == nullptr || !(*old == next)) world.insert(view, next);
    // The out parameters are set only on the path that returns true; callers must not use them
    // after false.
    image = *found;
    texture = *id;
    return true;
}

void draw_toolbar(const Rect& area, view::ViewDrawContext& context) {
    velor_app::World& world = context.world;
    const ViewportToolbarVisibility* visibility = world.get<ViewportToolbarVisibility>(context.entity);
    if (visibility == nullptr || !visibility->visible || !world.has_resource<ViewportToolbarRegistry>()) return;
    const std::optional<Rect> strip = toolbar_strip(area);
    if (!strip) return;
    ImGui::SetCursorScreenPos(ImVec2(strip->min_x, strip->min_y));
    ImGui::PushID("viewport_toolbar");
    // Tells the views apart: without the entity index, two viewports in the same parent window
    // would share one "strip" child and its scroll position.
    ImGui::PushID(static_cast<int>(context.entity.index));
    if (ImGui::BeginChild("strip", ImVec2(strip->width(), strip->height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_HorizontalScrollbar)) {
        view::LentResource<ViewportToolbarRegistry> registry(world);
        if (registry.get() != nullptr) registry.get()->draw(context.id, context.entity, world);
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace

void Viewport::draw(const Rect& area, view::ViewDrawContext& context) {
    velor_app::World& world = context.world;
    // Comes before the image lookup so that the frame is up to date even when there is no image to
    // paint.
    publish_frame(world, context.entity, context.window, area);
    CameraImage image;
    ImTextureID texture{};
    if (present_image(world, context.entity, image, texture)) {
        const ViewportImageScale* found = world.get<ViewportImageScale>(context.entity);
        const Rect r = image_rect(area, image.width, image.height, found != nullptr ? *found : ViewportImageScale{});
        ImDrawList* painter = ImGui::GetWindowDrawList();
        // An image shown at its own size can be larger than the pane. Passing true intersects the
        // clip with the current one, so scrolled-out parts stay hidden too.
        painter->PushClipRect(ImVec2(area.min_x, area.min_y), ImVec2(area.max_x, area.max_y), true);
        painter->AddImage(texture, ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), ImVec2(0, 0), ImVec2(1, 1),
                          IM_COL32_WHITE);
        painter->PopClipRect();
    }
    // Drawn after the image to lie on top of it, and outside the if so that a viewport without an
    // image keeps its toolbar.
    draw_toolbar(area, context);
}

}  // namespace korvane_editor::viewport
