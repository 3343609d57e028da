// Widget descriptions and their commands on the client; the service's UI
// nodes they create, retarget and remove; the nodes drawn over a frame.

#include "velor_render/widget.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "dazoduda/render.hpp"
#include "dazoduda/world_ext.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_log/log.hpp"
#include "velor_render/framework/state.hpp"

namespace velor_render::widget {

std::string debug(WidgetId id) { return fmt::format("WidgetId({})", id.value); }

command::SyncCommandBox CameraViewport::new_command(WidgetId id) const {
    return std::make_unique<CreateCameraViewport>(*this, id);
}
command::SyncCommandBox CameraViewport::update_command(WidgetId id) const {
    return std::make_unique<UpdateCameraViewport>(*this, id);
}
command::SyncCommandBox ImageWidget::new_command(WidgetId id) const {
    return std::make_unique<CreateImageWidget>(layout, image, id);
}
command::SyncCommandBox ImageWidget::update_command(WidgetId id) const {
    return std::make_unique<UpdateImageWidget>(layout, image, id);
}

// Ids come from a counter that only moves forward, so a removed widget's id is not handed out
// again. The create command has to be built before the box is moved into the map, because the
// pointer is empty afterwards.
WidgetId Widgets::add(WidgetBox widget) {
    const WidgetId id{next_id_++};
    pending_.push_back(widget->new_command(id));
    widgets_.insert_or_assign(id, std::move(widget));
    return id;
}

namespace {
// Shared by both update methods. An unknown id returns false and queues nothing; otherwise the
// stored description is replaced as a whole, not merged. The command is made first, while the
// widget still holds its contents.
template <class W>
bool replace_widget(std::unordered_map<WidgetId, WidgetBox, WidgetIdHash>& widgets,
                    std::vector<command::SyncCommandBox>& pending, WidgetId id, W widget) {
    const auto found = widgets.find(id);
    if (found == widgets.end()) return false;
    pending.push_back(widget.update_command(id));
    found->second = std::make_unique<W>(std::move(widget));
    return true;
}
}  // namespace

bool Widgets::update(WidgetId id, CameraViewport viewport) {
    return replace_widget(widgets_, pending_, id, std::move(viewport));
}

bool Widgets::update_image_widget(WidgetId id, ImageWidget widget) {
    return replace_widget(widgets_, pending_, id, std::move(widget));
}

void Widgets::remove_widget(WidgetId id) {
    // The command is queued only if the id was present, so removing the same id twice sends one
    // removal.
    if (widgets_.erase(id) != 0) pending_.push_back(std::make_unique<RemoveWidget>(id));
}

void Widgets::clear() {
    // The ids are collected first because remove_widget erases from widgets_, which would
    // invalidate the iterator of a loop running over that map.
    std::vector<WidgetId> ids;
    ids.reserve(widgets_.size());
    for (const auto& [id, widget] : widgets_) ids.push_back(id);
    for (WidgetId id : ids) remove_widget(id);
}

void WidgetSyncSystem::flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) {
    auto* widgets = states.state_mut<Widgets>();
    if (widgets == nullptr) return;  // headless
    for (auto& command : widgets->take_pending()) out.push_back(std::move(command));
}

// Creates the two tables the widget commands share: one from widget id to node key, one from node
// key to node. The create commands fetch them through required, so this has to run before such a
// command is applied.
void RenderWidgetPlugin::build(velor_app::App& app) {
    app.world().init_resource<WidgetEntityMap>();
    app.world().init_resource<WidgetNodes>();
}

namespace {

// The scene camera a viewport shows, or why there is none.
velor_utils::Result<velor_app::Entity, std::string> sensor_camera(const ServiceWorld& world,
                                                                  const CameraViewport& viewport) {
    const auto* vis = dazoduda::world_ext::get_scene_visualization(world, viewport.sim_world_index);
    // The order of the tests matters: the pointer is checked before the index, and the index
    // before the element is read. A camera that is listed but no longer alive is refused too.
    if (vis == nullptr || viewport.camera_index >= vis->cameras.size() ||
        !world.alive(vis->cameras[viewport.camera_index])) {
        return velor_utils::error(std::string(kNoSensorCamera));
    }
    return vis->cameras[viewport.camera_index];
}

// Node keys come from a counter inside WidgetNodes and are separate from the world's own entities.
uint64_t spawn_node(ServiceWorld& world, UiNode node) {
    auto& nodes = required<WidgetNodes>(world);
    const uint64_t entity = nodes.next_entity++;
    nodes.nodes.emplace(entity, std::move(node));
    return entity;
}

// Follows widget id to node key to node, and gives null when a table, the id, the key or the node
// is missing. An id can be present without a key, after a viewport could not be created. The
// result points into the node table, so use it before that node is erased.
UiNode* node_of(ServiceWorld& world, WidgetId id) {
    auto* map = world.resource_mut<WidgetEntityMap>();
    auto* nodes = world.resource_mut<WidgetNodes>();
    if (map == nullptr || nodes == nullptr) return nullptr;
    const auto found = map->entities.find(id);
    if (found == map->entities.end() || !found->second) return nullptr;
    const auto node = nodes->nodes.find(*found->second);
    return node == nodes->nodes.end() ? nullptr : &node->second;
}

}  // namespace

std::optional<velor_app::Entity> main_window_camera(const ServiceWorld& world) {
    const auto* render_world = world.resource<dazoduda::render::RenderWorld>();
    if (render_world == nullptr) return std::nullopt;
    // A main camera given as a scene camera index is resolved to its entity, with no fallback if
    // that fails; any other setting uses the system camera.
    if (const auto* scene = std::get_if<dazoduda::render::SceneCameraIndex>(&render_world->main_camera)) {
        auto camera = dazoduda::render::scene_camera_entity(world, *render_world, *scene);
        if (!camera) return std::nullopt;
        return *camera;
    }
    return dazoduda::world_ext::get_system_camera_entity(world);
}

bool shows_camera(const ServiceWorld& world, velor_app::Entity camera) {
    const auto* nodes = world.resource<WidgetNodes>();
    if (nodes == nullptr) return false;
    // Nodes store a world and a camera index rather than an entity, so each viewport is resolved
    // again on every call and follows changes in the scene's camera list.
    for (const auto& [entity, node] : nodes->nodes) {
        const auto* viewport = std::get_if<ViewportNode>(&node.content);
        if (viewport == nullptr) continue;
        const auto* vis = dazoduda::world_ext::get_scene_visualization(world, viewport->world);
        if (vis != nullptr && viewport->camera < vis->cameras.size() && vis->cameras[viewport->camera] == camera) {
            return true;
        }
    }
    return false;
}

void CreateCameraViewport::apply(ServiceWorld& world) {
    auto checked = sensor_camera(world, viewport);
    // Tested only if the sensor camera was found, so the first failure is the one reported.
    if (checked && !main_window_camera(world)) checked = velor_utils::error(std::string(kNoMainCamera));
    std::optional<uint64_t> entity;
    if (checked) {
        entity = spawn_node(world, UiNode{viewport.layout, ViewportNode{viewport.sim_world_index, viewport.camera_index}});
    } else {
        velor_log::warn(kWidgetTarget, fmt::runtime(kViewportNotCreated), debug(id), checked.error());
    }
    // The id is recorded even on failure, with no key. Later updates of it then find no node and
    // return quietly.
    required<WidgetEntityMap>(world).entities.insert_or_assign(id, entity);
}

void UpdateCameraViewport::apply(ServiceWorld& world) {
    UiNode* node = node_of(world, id);
    // A widget that has no node, or whose node shows an image, is left untouched.
    if (node == nullptr || !std::holds_alternative<ViewportNode>(node->content)) return;
    if (auto checked = sensor_camera(world, viewport); !checked) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kViewportNotRetargeted), debug(id), checked.error());
        // Leaving here keeps the old layout and the old camera; both are replaced together or not
        // at all.
        return;
    }
    node->layout = viewport.layout;
    node->content = ViewportNode{viewport.sim_world_index, viewport.camera_index};
}

void CreateImageWidget::apply(ServiceWorld& world) {
    const auto& images = required<asset::IdAssetMap>(world).images;
    const auto found = images.find(image->id());
    if (found == images.end()) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kImageMissingOnCreate), asset::debug(image->id()));
        // Unlike a failed viewport, a failed image widget leaves no entry for its id, so a later
        // update logs that the entity is missing.
        return;
    }
    if (!dazoduda::world_ext::get_system_camera_entity(world)) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kNoSystemCamera));
        return;
    }
    auto& map = required<WidgetEntityMap>(world);
    map.entities.insert_or_assign(id, spawn_node(world, UiNode{layout, ImageNode{found->second}}));
}

void UpdateImageWidget::apply(ServiceWorld& world) {
    auto& map = required<WidgetEntityMap>(world);
    const auto entry = map.entities.find(id);
    if (entry == map.entities.end() || !entry->second) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kEntityMissingOnUpdate), debug(id));
        return;
    }
    const auto& images = required<asset::IdAssetMap>(world).images;
    const auto found = images.find(image->id());
    if (found == images.end()) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kImageMissingOnUpdate), asset::debug(image->id()));
        return;
    }
    UiNode* node = node_of(world, id);
    if (node == nullptr || !std::holds_alternative<ImageNode>(node->content)) return;
    node->layout = layout;
    // Reached only after the new image has been found, so a failed update keeps the previous image
    // and layout.
    node->content = ImageNode{found->second};
}

void RemoveWidget::apply(ServiceWorld& world) {
    auto* map = world.resource_mut<WidgetEntityMap>();
    if (map == nullptr) return;
    const auto found = map->entities.find(id);
    if (found == map->entities.end()) return;
    // Copied out before the erase, which invalidates the iterator. The id entry goes away even if
    // it never had a node.
    const std::optional<uint64_t> entity = found->second;
    map->entities.erase(found);
    if (auto* nodes = world.resource_mut<WidgetNodes>(); nodes != nullptr && entity) nodes->nodes.erase(*entity);
}

namespace {

// Turns a layout value into pixels: 25 percent of a parent of 800 gives 200. Auto gives no value,
// which leaves the choice to place and resolve_rect.
std::optional<float> length(const LayoutValue& value, float parent) {
    switch (value.kind) {
        case LayoutValue::Kind::Pixels: return value.value;
        case LayoutValue::Kind::Percent: return value.value * parent / 100.0f;
        case LayoutValue::Kind::Auto: break;
    }
    return std::nullopt;
}

// One axis of an absolutely placed box: its start and size.
std::pair<float, std::optional<float>> place(std::optional<float> start, std::optional<float> end,
                                             std::optional<float> size, float parent) {
    // With both ends set and no size, the box fills what is between them: parent 800, start 100
    // and end 50 give 650. Ends that overlap give 0, not a negative size.
    if (!size && start && end) size = std::max(0.0f, parent - *start - *end);
    // The start wins when start, end and size are all set; the end is then ignored.
    if (start) return {*start, size};
    // Anchored to the far side: parent 800, end 50 and size 200 start at 550.
    if (end && size) return {parent - *end - *size, size};
    // Also taken when just the end is known; 0 is then provisional, and resolve_rect moves the box
    // once it has a size.
    return {0.0f, size};
}

}  // namespace

// Works in two passes: place settles what the layout alone decides, then missing sizes are filled
// from the content and end-anchored sides are moved to match.
Rect resolve_rect(const WidgetLayout& layout, float parent_width, float parent_height, float content_width,
                  float content_height) {
    auto [x, width] = place(length(layout.left, parent_width), length(layout.right, parent_width),
                            length(layout.width, parent_width), parent_width);
    auto [y, height] = place(length(layout.top, parent_height), length(layout.bottom, parent_height),
                             length(layout.height, parent_height), parent_height);
    const bool has_aspect = content_width > 0.0f && content_height > 0.0f;
    // One known side scales the other by the content's shape: content of 640 by 480 with width 320
    // gets height 240. If neither side is known, both fall through to the content's own size.
    if (width && !height) height = has_aspect ? *width * content_height / content_width : content_height;
    if (height && !width) width = has_aspect ? *height * content_width / content_height : content_width;
    if (!width) width = content_width;
    if (!height) height = content_height;
    // An end-anchored side placed before its size was known.
    if (!length(layout.left, parent_width) && length(layout.right, parent_width)) {
        // With parent 800, right 10 and a content width of 200, place left x at 0 and this moves
        // it to 590. If the width was known earlier, the same x comes out again.
        x = parent_width - *length(layout.right, parent_width) - *width;
    }
    if (!length(layout.top, parent_height) && length(layout.bottom, parent_height)) {
        y = parent_height - *length(layout.bottom, parent_height) - *height;
    }
    return {x, y, *width, *height};
}

namespace {
// Borrows the bytes by reference, so it must not outlive the image it was made from; the callers
// build it as a temporary for one blit_pixels call.
struct Pixels {
    uint32_t width;
    uint32_t height;
    const std::vector<uint8_t>& rgba;
};

// Scales the source to the rectangle by picking the nearest pixel, cuts it at the target's edges
// and blends it over what is there.
void blit_pixels(const Pixels& source, const Rect& rect, velor_pbr::RenderedImage& target) {
    // Written as a negated comparison so that a NaN size is turned away along with zero and
    // negative ones.
    if (source.width == 0 || source.height == 0 || !(rect.width > 0.0f) || !(rect.height > 0.0f)) return;
    // Widening to size_t before multiplying keeps the product from overflowing 32 bits. A buffer
    // shorter than its stated size draws nothing, which keeps the indexing below within bounds.
    if (source.rgba.size() < size_t{source.width} * source.height * 4) return;
    if (target.rgba.size() < size_t{target.width} * target.height * 4) return;
    const auto clamp_to = [](float v, uint32_t limit) {
        // Negative values and NaN become 0. The upper limit is applied before the cast, since
        // converting an out-of-range float to an integer is undefined.
        if (!(v > 0.0f)) return int64_t{0};
        return static_cast<int64_t>(std::min(std::floor(v), static_cast<float>(limit)));
    };
    const int64_t x0 = clamp_to(rect.x, target.width), x1 = clamp_to(rect.x + rect.width, target.width);
    const int64_t y0 = clamp_to(rect.y, target.height), y1 = clamp_to(rect.y + rect.height, target.height);
    // A rectangle wholly outside the target has equal clamped ends, so the loops do not run.
    for (int64_t y = y0; y < y1; ++y) {
        // Samples at the pixel's centre: with 2 source rows over a height of 4 from y = 0, row 0
        // maps to 0.25 and reads source row 0, row 2 maps to 1.25 and reads row 1. It measures
        // from the unclipped rectangle, so an image partly off the edge is cut, not squeezed.
        const float v = (static_cast<float>(y) + 0.5f - rect.y) / rect.height;
        const auto sy = static_cast<uint32_t>(std::clamp(v * static_cast<float>(source.height), 0.0f,
                                                         static_cast<float>(source.height - 1)));
        for (int64_t x = x0; x < x1; ++x) {
            const float u = (static_cast<float>(x) + 0.5f - rect.x) / rect.width;
            const auto sx = static_cast<uint32_t>(
                std::clamp(u * static_cast<float>(source.width), 0.0f, static_cast<float>(source.width - 1)));
            const uint8_t* from = &source.rgba[(size_t{sy} * source.width + sx) * 4];
            uint8_t* to = &target.rgba[(static_cast<size_t>(y) * target.width + static_cast<size_t>(x)) * 4];
            const uint32_t a = from[3];
            // Adding 127 rounds the division to the nearest value. Source 200 over target 100 with
            // alpha 128 gives 38427 / 255, so 150.
            for (size_t c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>((from[c] * a + to[c] * (255 - a) + 127) / 255);
            // Alpha takes the larger of the two, so drawing never makes the frame more
            // transparent.
            to[3] = static_cast<uint8_t>(std::max<uint32_t>(to[3], a));
        }
    }
}
}  // namespace

void blit(const velor_pbr::RenderedImage& source, const Rect& rect, velor_pbr::RenderedImage& target) {
    blit_pixels({source.width, source.height, source.rgba}, rect, target);
}

void draw_widgets(const WidgetNodes& nodes, const ImageOf& image_of, const CameraImage& camera_image,
                  velor_pbr::RenderedImage& frame) {
    const auto parent_w = static_cast<float>(frame.width), parent_h = static_cast<float>(frame.height);
    // Nodes are painted in the table's iteration order, so where two overlap the later one is
    // blended over the earlier.
    for (const auto& [entity, node] : nodes.nodes) {
        if (const auto* shown = std::get_if<ImageNode>(&node.content)) {
            const velor_image::ImageAsset* asset = image_of(shown->image);
            const bool rgba8 = asset != nullptr && (asset->format == velor_image::TextureFormat::Rgba8UnormSrgb ||
                                                    asset->format == velor_image::TextureFormat::Rgba8Unorm);
            // The blit reads four bytes per pixel with alpha last, so other formats are skipped.
            // Both accepted formats are blended on their stored bytes, with no colour conversion.
            if (!rgba8) continue;
            blit_pixels({asset->width, asset->height, asset->bytes},
                        resolve_rect(node.layout, parent_w, parent_h, static_cast<float>(asset->width),
                                     static_cast<float>(asset->height)),
                        frame);
        } else {
            // Relies on a node being either an image or a viewport; std::get throws if a further
            // kind is added without a branch here.
            const auto& viewport = std::get<ViewportNode>(node.content);
            const velor_pbr::RenderedImage* image = camera_image(viewport.world, viewport.camera);
            if (image == nullptr) continue;
            blit(*image, resolve_rect(node.layout, parent_w, parent_h, static_cast<float>(image->width),
                                      static_cast<float>(image->height)),
                 frame);
        }
    }
}

// Nodes, scenes and image assets are read from the main world, while the rendered images come from
// the system's own world and are drawn into in place. Without nodes, a main camera or its rendered
// image, nothing is drawn.
void draw_window_widgets(velor_app::SystemContext& c) {
    if (c.main_world == nullptr) return;
    const ServiceWorld& world = *c.main_world;
    const auto* nodes = world.resource<WidgetNodes>();
    auto* rendered = c.world.resource_mut<render_toolkit::app::RenderedViews>();
    const auto main = main_window_camera(world);
    if (nodes == nullptr || nodes->nodes.empty() || rendered == nullptr || !main) return;
    const auto frame = rendered->images.find(*main);
    if (frame == rendered->images.end()) return;
    const auto* assets = world.resource<velor_app::asset::Assets<velor_image::ImageAsset>>();
    const auto image_of = [&](const asset::ImageHandle& handle) -> const velor_image::ImageAsset* {
        // If the asset store is absent, image widgets are skipped but viewports are still drawn.
        return assets != nullptr ? assets->get(handle.id()) : nullptr;
    };
    const auto camera_image = [&](uint64_t w, uint64_t camera) -> const velor_pbr::RenderedImage* {
        const auto* vis = dazoduda::world_ext::get_scene_visualization(world, w);
        if (vis == nullptr || camera >= vis->cameras.size()) return nullptr;
        const auto found = rendered->images.find(vis->cameras[camera]);
        // The main camera's own image is refused because it is the frame being drawn into; the
        // blit would read pixels it had already overwritten.
        return found == rendered->images.end() || found->first == *main ? nullptr : &found->second;
    };
    draw_widgets(*nodes, image_of, camera_image, frame->second);
}

}  // namespace velor_render::widget
