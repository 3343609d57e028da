#pragma once
// Overlays of the render window placed by six layout values: an image
// widget shows a client image, a camera viewport shows one scene camera of
// one world live. The client keeps every widget's current description and
// queues one command per change; the service turns the commands into UI
// nodes and remembers which node shows which widget. Every frame the nodes
// are drawn over the main window camera's view, after the frame's captures
// took their images.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_render/asset.hpp"
#include "velor_render/command.hpp"
#include "velor_render/framework/system.hpp"

namespace velor_render::widget {

inline constexpr std::string_view kWidgetTarget = "velor_render::widget";
inline constexpr std::string_view kImageMissingOnCreate =
    "ImageId {} not found in ImageIdAssetMap during image widget creation";
inline constexpr std::string_view kNoSystemCamera = "System camera not found during image widget creation";
inline constexpr std::string_view kEntityMissingOnUpdate = "Widget entity for WidgetId {} not found during update";
inline constexpr std::string_view kImageMissingOnUpdate =
    "ImageId {} not found in ImageIdAssetMap during image widget update";
inline constexpr std::string_view kViewportNotCreated = "Camera viewport for {} not created: {}";
inline constexpr std::string_view kViewportNotRetargeted = "Camera viewport for {} not retargeted: {}";
inline constexpr std::string_view kNoSensorCamera = "failed to get sensor camera";
inline constexpr std::string_view kNoMainCamera = "failed to find selected main camera";

struct WidgetId {
    uint64_t value = 0;
    bool operator==(const WidgetId&) const = default;
    auto operator<=>(const WidgetId&) const = default;
};
// "WidgetId(3)"
std::string debug(WidgetId id);
struct WidgetIdHash {
    size_t operator()(const WidgetId& id) const { return std::hash<uint64_t>()(id.value); }
};

struct LayoutValue {
    enum class Kind : uint8_t { Auto, Pixels, Percent };
    Kind kind = Kind::Auto;
    float value = 0.0f;
    static LayoutValue pixels(float v) { return {Kind::Pixels, v}; }
    static LayoutValue percent(float v) { return {Kind::Percent, v}; }
    bool operator==(const LayoutValue&) const = default;
};

// Distances of the edges from the parent's edges, then the size.
struct WidgetLayout {
    LayoutValue left, right, top, bottom, width, height;
    bool operator==(const WidgetLayout&) const = default;
};

class Widget {
public:
    virtual ~Widget() = default;
    virtual command::SyncCommandBox new_command(WidgetId id) const = 0;
    virtual command::SyncCommandBox update_command(WidgetId id) const = 0;
};
using WidgetBox = std::unique_ptr<Widget>;

struct CameraViewport final : Widget {
    WidgetLayout layout;
    uint64_t sim_world_index = 0;
    uint64_t camera_index = 0;  // in the model's camera list

    CameraViewport() = default;
    CameraViewport(WidgetLayout l, uint64_t world, uint64_t camera)
        : layout(l), sim_world_index(world), camera_index(camera) {}
    command::SyncCommandBox new_command(WidgetId id) const override;
    command::SyncCommandBox update_command(WidgetId id) const override;
};

struct ImageWidget final : Widget {
    WidgetLayout layout;
    asset::Handle image;  // keeps the image alive on both sides while the widget lives

    ImageWidget() = default;
    ImageWidget(WidgetLayout l, asset::Handle h) : layout(l), image(std::move(h)) {}
    command::SyncCommandBox new_command(WidgetId id) const override;
    command::SyncCommandBox update_command(WidgetId id) const override;
};

class CreateCameraViewport final : public command::SyncCommand {
public:
    CreateCameraViewport(CameraViewport v, WidgetId i) : viewport(std::move(v)), id(i) {}
    void apply(ServiceWorld& world) override;
    CameraViewport viewport;
    WidgetId id;
};
class UpdateCameraViewport final : public command::SyncCommand {
public:
    UpdateCameraViewport(CameraViewport v, WidgetId i) : viewport(std::move(v)), id(i) {}
    void apply(ServiceWorld& world) override;
    CameraViewport viewport;
    WidgetId id;
};
class CreateImageWidget final : public command::SyncCommand {
public:
    CreateImageWidget(WidgetLayout l, asset::Handle h, WidgetId i) : layout(l), image(std::move(h)), id(i) {}
    void apply(ServiceWorld& world) override;
    WidgetLayout layout;
    asset::Handle image;
    WidgetId id;
};
class UpdateImageWidget final : public command::SyncCommand {
public:
    UpdateImageWidget(WidgetLayout l, asset::Handle h, WidgetId i) : layout(l), image(std::move(h)), id(i) {}
    void apply(ServiceWorld& world) override;
    WidgetLayout layout;
    asset::Handle image;
    WidgetId id;
};
class RemoveWidget final : public command::SyncCommand {
public:
    explicit RemoveWidget(WidgetId i) : id(i) {}
    void apply(ServiceWorld& world) override;
    WidgetId id;
};

// Client (windowed only): the live widgets and the commands not yet sent.
class Widgets {
public:
    static constexpr std::string_view kTypePath = "velor_render::widget::Widgets";

    WidgetId add(WidgetBox widget);
    bool update(WidgetId id, CameraViewport viewport);
    bool update_image_widget(WidgetId id, ImageWidget widget);
    void remove_widget(WidgetId id);
    void clear();
    // The stored description of that kind, or none.
    template <class W>
    const W* get(WidgetId id) const {
        const auto found = widgets_.find(id);
        return found == widgets_.end() ? nullptr : dynamic_cast<const W*>(found->second.get());
    }
    std::vector<command::SyncCommandBox> take_pending() { return std::exchange(pending_, {}); }
    size_t pending_count() const { return pending_.size(); }

private:
    std::vector<command::SyncCommandBox> pending_;
    std::unordered_map<WidgetId, WidgetBox, WidgetIdHash> widgets_;
    uint64_t next_id_ = 0;
};

class WidgetSyncSystem final : public framework::system::ClientSystem {
public:
    static constexpr std::string_view kTypePath = "velor_render::widget::WidgetSyncSystem";
    void flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) override;
};

// Service: the UI nodes, by entity in spawn order.
struct ImageNode {
    asset::ImageHandle image;
};
struct ViewportNode {
    uint64_t world = 0;
    uint64_t camera = 0;
};
struct UiNode {
    WidgetLayout layout;
    std::variant<ImageNode, ViewportNode> content;
};
struct WidgetNodes {
    static constexpr std::string_view kTypePath = "velor_render::widget::WidgetNodes";
    std::map<uint64_t, UiNode> nodes;
    uint64_t next_entity = 0;
};
struct WidgetEntityMap {
    static constexpr std::string_view kTypePath = "velor_render::widget::WidgetEntityMap";
    std::unordered_map<WidgetId, std::optional<uint64_t>, WidgetIdHash> entities;
};

// Every service mode: the empty map and node list when absent.
class RenderWidgetPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "velor_render::widget::RenderWidgetPlugin"; }
    void build(velor_app::App& app) override;
};

// The camera the window shows (the system camera, or the scene camera made main), if it exists.
std::optional<velor_app::Entity> main_window_camera(const ServiceWorld& world);
// Whether a camera viewport node shows that camera.
bool shows_camera(const ServiceWorld& world, velor_app::Entity camera);

// The node's rectangle in a parent of that size; auto sizes take the
// content's own size, keeping its aspect ratio when only one side is set.
struct Rect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};
Rect resolve_rect(const WidgetLayout& layout, float parent_width, float parent_height, float content_width,
                  float content_height);

// Scales `source` into `rect` of `target` (nearest texel), blended by the source's alpha.
void blit(const velor_pbr::RenderedImage& source, const Rect& rect, velor_pbr::RenderedImage& target);

// Draws every node over the main camera's view: an image node's 8-bit RGBA
// asset (image_of), a viewport's camera image of this frame (camera_image).
using ImageOf = std::function<const velor_image::ImageAsset*(const asset::ImageHandle&)>;
using CameraImage = std::function<const velor_pbr::RenderedImage*(uint64_t world, uint64_t camera)>;
void draw_widgets(const WidgetNodes& nodes, const ImageOf& image_of, const CameraImage& camera_image,
                  velor_pbr::RenderedImage& frame);
// Render world, after the frame's captures: the nodes over the main window camera's image.
void draw_window_widgets(velor_app::SystemContext& c);

}  // namespace velor_render::widget
