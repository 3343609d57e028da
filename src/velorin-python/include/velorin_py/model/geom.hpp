#pragma once
// Geom: the view of one geometry of a SceneModel, of one of ten classes
// chosen once by its source shape. Its properties read the compiled model;
// its per-world methods read poses, velocities and boxes and write friction,
// size and shape overrides of the selected worlds of a SceneData.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>

#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace velorin_py::model {

inline constexpr std::string_view kShapeOverrideLength = "invalid shape override length {}; expected {} to match data";
inline constexpr std::string_view kVariantLength = "invalid mesh variant length {}; expected {} to match data";
inline constexpr std::string_view kSizeShape = "invalid size shape {}; expected [{}, 3] to match data";
inline constexpr std::string_view kUnknownShapeId = "unknown Shape id {}";
inline constexpr std::string_view kShapeNotSwitchable = "shape override only supports primitive shapes or Shape.Mesh";
inline constexpr std::string_view kMeshNeedsVariant = "shape override with Shape.Mesh requires the variant argument";
inline constexpr std::string_view kInvalidVariant = "invalid mesh variant ordinal {}";
inline constexpr std::string_view kVariantOnPrimitive = "the variant argument is only used by Shape.Mesh rows";

// The payload of every geometry view: its model (kept alive) and index.
struct PyGeom {
    pybind11::object model;
    uint64_t index = 0;
    SceneModel& scene_model() const { return model.cast<SceneModel&>(); }
};

// The scene-tree view of one geometry; the model must hold its tree.
velorin_hl::model::geometry::GeometryView geometry_view(const SceneModel& model, uint64_t index);

// The list of geometry views of `model` (a SceneModel object), one per
// geometry, made on first use and kept by the model: the same objects on
// every access.
pybind11::list geom_views(pybind11::handle model);

// An `out` argument that is neither None nor an array: the argument error,
// raised before anything else is read (its other checks come with the result).
void check_out_argument(pybind11::handle out);

// Whether `object` is a GeomHField view.
bool is_hfield_geom(pybind11::handle object);

// The model's height field of that name as a new HField view, or None.
pybind11::object hfield_of_geometry(const PyGeom& geom);

void register_geoms(pybind11::module_& module);

}  // namespace velorin_py::model
