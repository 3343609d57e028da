/*
 * Sets the distances between which scene geometry is shown, taken from the visual configuration.
 * One pass inserts ranges on spawned geometry and another overwrites them in bulk; planes get no
 * range, so the second pass, which visits existing ranges, leaves them alone.
 */
#include "dazoduda/visual/visibility_ranges.hpp"

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/scene/spawn_scene.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::visual {

using render_toolkit::app::VisibilityRange;

namespace {

constexpr std::array<float, 2> kNoStartMargin{0.01f, 0.01f};

std::array<float, 2> pair_of(const render_toolkit::visual::ViewRange& range) { return {range.start, range.end}; }

}  // namespace

// The end margin comes from end_view; the start margin falls back to kNoStartMargin while
// near_range is disabled.
std::optional<VisibilityRange> spawn_visibility_range(const render_toolkit::visual::VisualConfig& config, bool plane) {
    if (plane) return std::nullopt;
    const auto& near = config.near_range;
    return VisibilityRange{near.enabled ? pair_of(near.range) : kNoStartMargin, pair_of(config.end_view), false};
}

void insert_visibility_ranges(velor_app::World& world, const velorin_core::model::Model& model, bool camera_limit) {
    const auto* config = world.resource<render_toolkit::visual::VisualConfig>();
    if (camera_limit || config == nullptr) return;
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) return;
    const auto& geometries = viewer->apparent().geometries;
    using korvane_scene_descriptor::multibody::geom::ShapeType;
    for (const velor_app::Entity e : world.with<render_toolkit::scene::SceneGeometry, render_toolkit::app::Mesh3d>()) {
        const uint64_t index = world.get<render_toolkit::scene::SceneGeometry>(e)->index;
        // The entity's index is checked before it is used to look up the model's geometry.
        if (index >= geometries.size()) continue;
        const ShapeType shape = geometries[index].geometry.shape;
        const auto range =
            spawn_visibility_range(*config, shape == ShapeType::Plane || shape == ShapeType::InfinitePlane);
        if (range) world.insert(e, *range);
    }
}

// The start margin comes from start_view here, not from near_range as at insertion, and one range
// goes to all entities that have one.
void set_visibility_ranges(velor_app::World& world, const render_toolkit::visual::VisualConfig& config) {
    const std::array<float, 2> start = config.start_view ? pair_of(*config.start_view) : kNoStartMargin;
    for (const velor_app::Entity e : world.with<VisibilityRange>()) {
        *world.get_mut<VisibilityRange>(e) = VisibilityRange{start, pair_of(config.end_view), false};
    }
}

}  // namespace dazoduda::visual
