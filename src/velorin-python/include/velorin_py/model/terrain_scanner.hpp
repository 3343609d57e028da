#pragma once
// TerrainScanner: terrain heights (or clearances) at a fixed pattern of
// points that turns with a link's heading, for every selected world in one
// call. Everything but the poses is checked and cached when it is made.

#include <pybind11/pybind11.h>

#include <string_view>

namespace velorin_py::model {

inline constexpr std::string_view kUnsupportedAlignment = "unsupported alignment: {}, expected \"yaw\"";
inline constexpr std::string_view kUnsupportedOutput = "unsupported output: {}, expected \"height\" or \"clearance\"";
inline constexpr std::string_view kOffsetsShape = "offsets must have shape (N, 2), got {}";
inline constexpr std::string_view kTerrainFrameModels = "terrain and frame must belong to the same SceneModel";
inline constexpr std::string_view kScannerWithoutAsset = "GeomHField has no associated height field asset";

void register_terrain_scanner(pybind11::module_& module);

}  // namespace velorin_py::model
