#pragma once
// ContactQuery: questions about the contacts the last step found in the
// worlds of one SceneData (or selection), asked through its model's
// geometries: which pairs touch, how many contacts each world holds, and
// which geometries touch a given one.

#include <pybind11/pybind11.h>

#include <string_view>

namespace velorin_py::model {

inline constexpr std::string_view kGeomPairsNot2d = "geom_pairs must be a 2D array, got shape {}";
inline constexpr std::string_view kGeomPairsNotPairs = "The last dimension of geom_pairs must be 2, got {}";
inline constexpr std::string_view kNotU32Array = "Expected a numpy array of u32. got {}[{}]";
inline constexpr std::string_view kNotU32Value = "Expected a numpy array of u32. got {}";
inline constexpr std::string_view kUnknownGeomName = "unknown geom name: {}";
inline constexpr std::string_view kGeomIndexOutOfRange = "geom index out of range: {}";
inline constexpr std::string_view kNotAGeom = "geom must be a Geom object, index or name";
inline constexpr std::string_view kBatchedData = "This API is not supported in batched data";

// A query bound to a SceneModel object and a SceneData object (kept alive).
pybind11::object make_contact_query(pybind11::object scene_model, pybind11::object data);

void register_contact_query(pybind11::module_& module);

}  // namespace velorin_py::model
