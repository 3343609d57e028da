#pragma once
// CameraMgr, the camera manager of a SceneModel (its cameras by index, name
// or slice, the system camera's render target), and Camera, the view of one
// scene camera. Camera settings live in the model's camera table, so a
// change applies to every world of the model at once.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>

namespace velorin_py::model {

inline constexpr std::string_view kCameraIndexOutOfRange = "Camera index {} out of range (length: {})";
inline constexpr std::string_view kCameraNotFound = "Camera '{}' not found";
inline constexpr std::string_view kCameraKeyType = "index must be int, str, or slice";
inline constexpr std::string_view kImageSizeZero = "Image width and height must be positive";
inline constexpr std::string_view kInvalidRenderTarget = "Invalid render target. Use 'window' or 'image'.";
inline constexpr std::string_view kInvalidNearFar = "Invalid near and far plane values. near = {}, far = {}";
inline constexpr std::string_view kInvalidSegmentation = "Invalid segmentation mode: {}";
inline constexpr std::string_view kInvalidPositionTrack = "Invalid position track mode: {}";
inline constexpr std::string_view kInvalidRotationTrack = "Invalid rotation track mode: {}";
inline constexpr std::string_view kTrackTargetOfOtherModel = "track_target_link must be a link of the camera's model";
inline constexpr std::string_view kNoCamerasModel = "No cameras model";
inline constexpr std::string_view kNoCamerasModelInWorld = "No cameras model in the world";
inline constexpr std::string_view kCameraOutOfBounds = "Camera index {} out of bounds";

// The camera manager of `model` (a SceneModel object), made on first use and
// kept by the model: the same object, with the same Camera objects, every time.
pybind11::object camera_manager(pybind11::handle model);

void register_cameras(pybind11::module_& module);

}  // namespace velorin_py::model
