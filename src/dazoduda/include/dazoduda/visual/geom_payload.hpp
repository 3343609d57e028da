#pragma once
// The table of geometry visual states that worlds show: per listed world one
// row of states, one column per listed geometry. Built from the worlds'
// shape overrides (the viewer's own worlds, or a render client's), checked
// against the worlds shown, and applied by geom_visuals.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/shape_selection.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::visual::geom {

inline constexpr std::string_view kGeomPayloadTarget = "dazoduda::visual::geom_payload";
inline constexpr std::string_view kNonRenderableOverride =
    "GeomOverrides for geom {} of world {} holds a non-renderable selection; skipping world in geom visuals sync";
inline constexpr std::string_view kMissingDefault =
    "table geoms come from containers indexed by geom id, so the scene's default record must exist for each of them";
inline constexpr std::string_view kGeomVisualsFailed = "failed to apply geom visual geometry state: {}";
inline constexpr std::string_view kStateCount =
    "geom visual payload has {} states, expected {} listed worlds x {} table entries";
inline constexpr std::string_view kNotAscending = "geom visual payload world indices must be strictly ascending";
inline constexpr std::string_view kWorldOutside = "geom visual payload lists world {} outside renderer range 0..{}";
inline constexpr std::string_view kGeomOutside =
    "geom visual state references geom {} outside model range 0..{} for world {}";
inline constexpr std::string_view kNoVisual = "geom {} has no render visual for shape {}";

// A geometry's shape selection and its size values as its record holds them.
struct GeomVisualState {
    velorin_hl::model::geometry::ShapeSelection selection;
    std::array<float, 3> size{};
    bool operator==(const GeomVisualState&) const = default;
};

// One row of states per listed world, one column per listed geometry.
struct GeomVisualsPayload {
    std::vector<uint64_t> worlds;  // positions in the shown worlds
    std::vector<uint64_t> geoms;   // ascending
    std::vector<GeomVisualState> states;
};

// A table's own fault against that many shown worlds, as its text (states
// that do not fill the rows, worlds not strictly ascending or not shown);
// none for a sound table.
std::optional<std::string> payload_fault(const GeomVisualsPayload& payload, uint64_t worlds);
// Whether apparent geometry g can be drawn as the shape: a primitive geometry
// or a mesh of a variant set the model holds as any primitive or a mesh of
// its set, every other geometry only as its compiled shape (Fixed).
bool shape_fits(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t g,
                const velorin_hl::model::geometry::ShapeSelection& shape);
// "Primitive(Sphere)", "Mesh(2)", "Fixed".
std::string shape_text(const velorin_hl::model::geometry::ShapeSelection& shape);

// The geometry visuals of the given worlds: every renderable geometry's
// default state in every world, or, when a world overrides shapes, the
// overridden geometries of all worlds (their own overrides, else the
// defaults), leaving out worlds whose chosen state cannot be rendered.
GeomVisualsPayload build_geom_visuals_sync(const velorin_core::model::Model& model,
                                           std::span<const velorin_core::data::InstanceState* const> worlds);

}  // namespace dazoduda::visual::geom
