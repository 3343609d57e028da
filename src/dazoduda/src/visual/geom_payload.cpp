/*
 * Works out which shape and size each geometry shows in each world, and checks such choices before
 * they are drawn. build_geom_visuals_sync merges the model's default shapes with the worlds'
 * overrides into a table with one row per world and one column per geometry, stored row by row, so
 * row r and column c sit at r * geoms.size() + c. payload_fault checks the counts and world ids of
 * such a table, and shape_fits tells whether the model lets a geometry take a given shape. Nothing
 * is kept between calls.
 */
#include "dazoduda/visual/geom_payload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_hl/model/mesh_variant_sets.hpp"
#include "velorin_hl/model/view/geometry.hpp"

namespace dazoduda::visual::geom {

std::optional<std::string> payload_fault(const GeomVisualsPayload& payload, uint64_t worlds) {
    if (payload.states.size() != payload.worlds.size() * payload.geoms.size()) {
        return fmt::format(fmt::runtime(kStateCount), payload.states.size(), payload.worlds.size(), payload.geoms.size());
    }
    // Strictly ascending ids rule out duplicates and make the last id the largest, which the range
    // check below relies on: {0, 2, 2} fails at r = 2.
    for (size_t r = 1; r < payload.worlds.size(); ++r) {
        if (payload.worlds[r] <= payload.worlds[r - 1]) return std::string(kNotAscending);
    }
    if (!payload.worlds.empty() && payload.worlds.back() >= worlds) {
        return fmt::format(fmt::runtime(kWorldOutside), payload.worlds.back(), worlds);
    }
    return std::nullopt;
}

// g indexes the model's geometries unchecked, so the caller has to bound it first. Fixed fits just
// the geometries that cannot switch, such as a mesh without a variant set, and a variant must also
// have an ordinal below the set's size.
bool shape_fits(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t g,
                const velorin_hl::model::geometry::ShapeSelection& shape) {
    namespace selection = velorin_hl::model::geometry::selection;
    using ShapeType = korvane_scene_descriptor::multibody::geom::ShapeType;
    const auto& record = viewer.apparent().geometries[g].geometry;
    const auto* set = viewer.mesh_variant_sets().set_of(record);
    const bool primitive = record.shape == ShapeType::Sphere || record.shape == ShapeType::Capsule ||
                           record.shape == ShapeType::Cylinder || record.shape == ShapeType::Box ||
                           record.shape == ShapeType::Ellipsoid;
    const bool switchable = primitive || (record.shape == ShapeType::Mesh && set != nullptr);
    if (std::holds_alternative<selection::Primitive>(shape)) return switchable;
    if (const auto* mesh = std::get_if<selection::Mesh>(&shape)) {
        return switchable && set != nullptr && mesh->ordinal < set->size();
    }
    return !switchable;
}

// The text goes into refusal messages and also keys GeomRenderRecipes::slot, so selections that
// must have separate slots need different texts. Sizes are left out: a resized sphere is still
// "Primitive(Sphere)".
std::string shape_text(const velorin_hl::model::geometry::ShapeSelection& shape) {
    namespace selection = velorin_hl::model::geometry::selection;
    if (const auto* primitive = std::get_if<selection::Primitive>(&shape)) {
        // Indexed by the numeric value of the kind, so this order has to follow the enum's.
        static constexpr std::string_view kNames[] = {"Sphere", "Cylinder", "Capsule", "Cuboid", "Ellipsoid"};
        return fmt::format("Primitive({})", kNames[static_cast<size_t>(primitive->kind)]);
    }
    if (const auto* mesh = std::get_if<selection::Mesh>(&shape)) return fmt::format("Mesh({})", mesh->ordinal);
    return "Fixed";
}

GeomVisualsPayload build_geom_visuals_sync(const velorin_core::model::Model& model,
                                           std::span<const velorin_core::data::InstanceState* const> worlds) {
    namespace geometry = velorin_hl::model::geometry;
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) velor_utils::fatal(viewer.error());
    const auto renderable = [](const geometry::ShapeSelection& s) { return !std::holds_alternative<geometry::selection::Fixed>(s); };
    // Every geometry's default state, once per call.
    std::map<uint64_t, GeomVisualState> defaults;
    const auto& geometries = viewer->apparent().geometries;
    for (uint64_t g = 0; g < geometries.size(); ++g) {
        const auto& record = geometries[g].geometry;
        GeomVisualState state{viewer->mesh_variant_sets().default_selection(record), record.size};
        if (renderable(state.selection)) defaults.emplace(g, state);
    }
    std::vector<std::pair<uint64_t, const geometry::GeomOverrides*>> overridden;
    for (uint64_t w = 0; w < worlds.size(); ++w) {
        if (const auto* o = worlds[w]->try_get<geometry::GeomOverrides>()) overridden.emplace_back(w, o);
    }
    GeomVisualsPayload out;
    // Without overrides the table is complete: 3 worlds and 2 renderable geometries give 6 states,
    // which puts worlds back on their default shapes.
    if (overridden.empty()) {
        for (const auto& [g, state] : defaults) out.geoms.push_back(g);
        for (uint64_t w = 0; w < worlds.size(); ++w) {
            out.worlds.push_back(w);
            for (const auto& [g, state] : defaults) out.states.push_back(state);
        }
        return out;
    }
    const auto override_of = [](const geometry::GeomOverrides& o, uint64_t g) -> const geometry::GeomOverride* {
        // slots maps a geometry to an index into entries. A short slot list, an empty slot, an
        // index past the entries and an entry without a selection all count as no override.
        if (g >= o.slots.size() || o.slots[g] == geometry::kNoEntry || o.slots[g] >= o.entries.size()) return nullptr;
        const auto& entry = o.entries[o.slots[g]];
        return entry.selection ? &entry : nullptr;
    };
    for (const auto& [w, o] : overridden) {
        for (uint64_t g = 0; g < o->slots.size(); ++g) {
            if (o->slots[g] == geometry::kNoEntry) continue;
            if (override_of(*o, g) == nullptr) break;  // a record without a selection ends the scan
            out.geoms.push_back(g);
        }
    }
    // Several worlds may override the same geometry, but it must be one column: {1, 4, 1} becomes
    // {1, 4}.
    std::sort(out.geoms.begin(), out.geoms.end());
    out.geoms.erase(std::unique(out.geoms.begin(), out.geoms.end()), out.geoms.end());
    for (uint64_t w = 0; w < worlds.size(); ++w) {
        const auto* o = worlds[w]->try_get<geometry::GeomOverrides>();
        // The row is gathered apart from the output, so a world given up halfway leaves no partial
        // row and the state count stays worlds times geometries.
        std::vector<GeomVisualState> row;
        bool keep = true;
        for (const uint64_t g : out.geoms) {
            const geometry::GeomOverride* entry = o != nullptr ? override_of(*o, g) : nullptr;
            GeomVisualState state;
            if (entry != nullptr) {
                state = {*entry->selection, entry->size};
            } else {
                const auto found = defaults.find(g);
                // The defaults hold renderable shapes only. A geometry whose default is Fixed
                // therefore drops this world from the table with a log line, while a default
                // missing for another cause is fatal.
                if (found == defaults.end()) {
                    if (g < geometries.size() && !renderable(viewer->mesh_variant_sets().default_selection(geometries[g].geometry))) {
                        velor_log::error(kGeomPayloadTarget, fmt::runtime(kNonRenderableOverride), g, w);
                        keep = false;
                        break;
                    }
                    velor_utils::fatal(kMissingDefault);
                }
                state = found->second;
            }
            if (!renderable(state.selection)) {
                velor_log::error(kGeomPayloadTarget, fmt::runtime(kNonRenderableOverride), g, w);
                keep = false;
                break;
            }
            row.push_back(state);
        }
        if (!keep) continue;
        out.worlds.push_back(w);
        out.states.insert(out.states.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace dazoduda::visual::geom
