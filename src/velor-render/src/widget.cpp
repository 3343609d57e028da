// Widget descriptions and their commands on the client; the service's UI
// nodes they create, retarget and remove; the nodes drawn over a frame.

#include "velor_render/widget.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "velor_log/log.hpp"
#include "velor_render/framework/state.hpp"
#include "velor_render/scene.hpp"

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

WidgetId Widgets::add(WidgetBox widget) {
    const WidgetId id{next_id_++};
    pending_.push_back(widget->new_command(id));
    widgets_.insert_or_assign(id, std::move(widget));
    return id;
}

namespace {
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
    if (widgets_.erase(id) != 0) pending_.push_back(std::make_unique<RemoveWidget>(id));
}

void Widgets::clear() {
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

void build_widget_plugin(ServiceWorld& world) {
    world.insert_if_absent(WidgetEntityMap{});
    world.insert_if_absent(WidgetNodes{});
}

namespace {

// The scene camera a viewport shows, or why there is none.
velor_utils::Result<void, std::string> sensor_camera(const scene::RenderScenes& scenes, const CameraViewport& viewport) {
    if (viewport.sim_world_index >= scenes.instances.size() ||
        viewport.camera_index >= scenes.instances[viewport.sim_world_index].cameras.size()) {
        return velor_utils::error(std::string(kNoSensorCamera));
    }
    return {};
}

// The camera the window shows: the system camera, or the scene camera chosen as main.
bool main_camera_exists(const scene::RenderScenes& scenes) {
    if (scenes.main_camera.kind == scene::MainCamera::Kind::System) return scenes.system_camera.has_value();
    return scenes.main_camera.world < scenes.instances.size() &&
           scenes.main_camera.camera < scenes.instances[scenes.main_camera.world].cameras.size();
}

uint64_t spawn_node(ServiceWorld& world, UiNode node) {
    auto& nodes = world.required<WidgetNodes>();
    const uint64_t entity = nodes.next_entity++;
    nodes.nodes.emplace(entity, std::move(node));
    return entity;
}

UiNode* node_of(ServiceWorld& world, WidgetId id) {
    auto* map = world.resource<WidgetEntityMap>();
    auto* nodes = world.resource<WidgetNodes>();
    if (map == nullptr || nodes == nullptr) return nullptr;
    const auto found = map->entities.find(id);
    if (found == map->entities.end() || !found->second) return nullptr;
    const auto node = nodes->nodes.find(*found->second);
    return node == nodes->nodes.end() ? nullptr : &node->second;
}

}  // namespace

void CreateCameraViewport::apply(ServiceWorld& world) {
    const auto& scenes = world.required<scene::RenderScenes>();
    auto checked = sensor_camera(scenes, viewport);
    if (checked && !main_camera_exists(scenes)) checked = velor_utils::error(std::string(kNoMainCamera));
    std::optional<uint64_t> entity;
    if (checked) {
        entity = spawn_node(world, UiNode{viewport.layout, ViewportNode{viewport.sim_world_index, viewport.camera_index}});
    } else {
        velor_log::warn(kWidgetTarget, fmt::runtime(kViewportNotCreated), debug(id), checked.error());
    }
    world.required<WidgetEntityMap>().entities.insert_or_assign(id, entity);
}

void UpdateCameraViewport::apply(ServiceWorld& world) {
    UiNode* node = node_of(world, id);
    if (node == nullptr || !std::holds_alternative<ViewportNode>(node->content)) return;
    if (auto checked = sensor_camera(world.required<scene::RenderScenes>(), viewport); !checked) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kViewportNotRetargeted), debug(id), checked.error());
        return;
    }
    node->layout = viewport.layout;
    node->content = ViewportNode{viewport.sim_world_index, viewport.camera_index};
}

void CreateImageWidget::apply(ServiceWorld& world) {
    const auto& images = world.required<asset::IdAssetMap>().images;
    const auto found = images.find(image->id());
    if (found == images.end()) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kImageMissingOnCreate), asset::debug(image->id()));
        return;
    }
    if (!world.required<scene::RenderScenes>().system_camera) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kNoSystemCamera));
        return;
    }
    auto& map = world.required<WidgetEntityMap>();
    map.entities.insert_or_assign(id, spawn_node(world, UiNode{layout, ImageNode{found->second}}));
}

void UpdateImageWidget::apply(ServiceWorld& world) {
    auto& map = world.required<WidgetEntityMap>();
    const auto entry = map.entities.find(id);
    if (entry == map.entities.end() || !entry->second) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kEntityMissingOnUpdate), debug(id));
        return;
    }
    const auto& images = world.required<asset::IdAssetMap>().images;
    const auto found = images.find(image->id());
    if (found == images.end()) {
        velor_log::warn(kWidgetTarget, fmt::runtime(kImageMissingOnUpdate), asset::debug(image->id()));
        return;
    }
    UiNode* node = node_of(world, id);
    if (node == nullptr || !std::holds_alternative<ImageNode>(node->content)) return;
    node->layout = layout;
    node->content = ImageNode{found->second};
}

void RemoveWidget::apply(ServiceWorld& world) {
    auto* map = world.resource<WidgetEntityMap>();
    if (map == nullptr) return;
    const auto found = map->entities.find(id);
    if (found == map->entities.end()) return;
    const std::optional<uint64_t> entity = found->second;
    map->entities.erase(found);
    if (auto* nodes = world.resource<WidgetNodes>(); nodes != nullptr && entity) nodes->nodes.erase(*entity);
}

namespace {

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
    if (!size && start && end) size = std::max(0.0f, parent - *start - *end);
    if (start) return {*start, size};
    if (end && size) return {parent - *end - *size, size};
    return {0.0f, size};
}

}  // namespace

Rect resolve_rect(const WidgetLayout& layout, float parent_width, float parent_height, float content_width,
                  float content_height) {
    auto [x, width] = place(length(layout.left, parent_width), length(layout.right, parent_width),
                            length(layout.width, parent_width), parent_width);
    auto [y, height] = place(length(layout.top, parent_height), length(layout.bottom, parent_height),
                             length(layout.height, parent_height), parent_height);
    const bool has_aspect = content_width > 0.0f && content_height > 0.0f;
    if (width && !height) height = has_aspect ? *width * content_height / content_width : content_height;
    if (height && !width) width = has_aspect ? *height * content_width / content_height : content_width;
    if (!width) width = content_width;
    if (!height) height = content_height;
    // An end-anchored side placed before its size was known.
    if (!length(layout.left, parent_width) && length(layout.right, parent_width)) {
        x = parent_width - *length(layout.right, parent_width) - *width;
    }
    if (!length(layout.top, parent_height) && length(layout.bottom, parent_height)) {
        y = parent_height - *length(layout.bottom, parent_height) - *height;
    }
    return {x, y, *width, *height};
}

namespace {
struct Pixels {
    uint32_t width;
    uint32_t height;
    const std::vector<uint8_t>& rgba;
};

void blit_pixels(const Pixels& source, const Rect& rect, velor_pbr::RenderedImage& target) {
    if (source.width == 0 || source.height == 0 || !(rect.width > 0.0f) || !(rect.height > 0.0f)) return;
    if (source.rgba.size() < size_t{source.width} * source.height * 4) return;
    if (target.rgba.size() < size_t{target.width} * target.height * 4) return;
    const auto clamp_to = [](float v, uint32_t limit) {
        if (!(v > 0.0f)) return int64_t{0};
        return static_cast<int64_t>(std::min(std::floor(v), static_cast<float>(limit)));
    };
    const int64_t x0 = clamp_to(rect.x, target.width), x1 = clamp_to(rect.x + rect.width, target.width);
    const int64_t y0 = clamp_to(rect.y, target.height), y1 = clamp_to(rect.y + rect.height, target.height);
    for (int64_t y = y0; y < y1; ++y) {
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
            for (size_t c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>((from[c] * a + to[c] * (255 - a) + 127) / 255);
            to[3] = static_cast<uint8_t>(std::max<uint32_t>(to[3], a));
        }
    }
}
}  // namespace

void blit(const velor_pbr::RenderedImage& source, const Rect& rect, velor_pbr::RenderedImage& target) {
    blit_pixels({source.width, source.height, source.rgba}, rect, target);
}

void draw_widgets(const WidgetNodes& nodes, const CameraImage& render_camera, velor_pbr::RenderedImage& frame) {
    const auto parent_w = static_cast<float>(frame.width), parent_h = static_cast<float>(frame.height);
    for (const auto& [entity, node] : nodes.nodes) {
        if (const auto* shown = std::get_if<ImageNode>(&node.content)) {
            const auto& rgba = shown->image->rgba;
            blit_pixels({rgba.width, rgba.height, rgba.bytes}, resolve_rect(node.layout, parent_w, parent_h, static_cast<float>(rgba.width),
                                      static_cast<float>(rgba.height)),
                 frame);
        } else {
            const auto& viewport = std::get<ViewportNode>(node.content);
            const auto image = render_camera(viewport.world, viewport.camera);
            if (!image) continue;
            blit(*image, resolve_rect(node.layout, parent_w, parent_h, static_cast<float>(image->width),
                                      static_cast<float>(image->height)),
                 frame);
        }
    }
}

}  // namespace velor_render::widget
