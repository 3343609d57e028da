#pragma once
// Image: an 8-bit raster of the render service, either owned here (a
// capture's result) or a handle of an image asset of one RenderApp (made by
// create_image or naming a scene texture); read and written as NumPy arrays
// and saved as PNG.

#include <pybind11/pybind11.h>

#include <optional>
#include <string_view>

#include "velor_pbr/scene.hpp"
#include "velor_render/asset.hpp"

namespace velorin_py::render_app {

inline constexpr std::string_view kNotCpu = "Image data is not available in CPU memory";
inline constexpr std::string_view kDestroyed = "Image has been destroyed";
inline constexpr std::string_view kNot3d = "pixels must be a 3D array, got {} dimensions";
inline constexpr std::string_view kDimsMismatch = "pixels dimensions ({}x{}) must match current image dimensions ({}x{})";
inline constexpr std::string_view kNotContiguous = "pixels array must be contiguous in memory";
inline constexpr std::string_view kChannels = "pixels must have 3 (RGB) or 4 (RGBA) channels, got {}";
inline constexpr std::string_view kUnknownFormat = "Failed to determine image format: {}";
inline constexpr std::string_view kSaveFailed = "Failed to save image to disk: {}";
inline constexpr std::string_view kInvalidPixels = "Invalid pixel data: {}";
inline constexpr std::string_view kCreateFailed = "Failed to create image: {}";
inline constexpr std::string_view kNoTexture = "No texture with name '{}' found";
inline constexpr std::string_view kOtherApp = "Image belongs to a different RenderApp";
inline constexpr std::string_view kTargetAsWidget = "Camera target can not be used as an image widget";
inline constexpr std::string_view kTargetNotCpu = "Camera target can not be accessed as CPU image";
inline constexpr std::string_view kAtlasNot4d =
    "Per-instance texture requires a 4D pixel array (num_instances, height, width, channels), got {}D";
inline constexpr std::string_view kTileSize = "Tile pixels ({}x{}) must match tile size ({}x{})";
inline constexpr std::string_view kBatchSize = "Batch size {} must match num_instances {}";
inline constexpr std::string_view kAtlasNotContiguous = "pixels must be contiguous in memory";
inline constexpr std::string_view kAtlasChannels = "pixels have {} channels but atlas image has {} channels";

struct PyImage {
    // Local kind: the image itself.
    std::optional<velor_render::asset::Image> local;
    // Handle kind: an asset of `app`'s image set.
    velor_render::asset::Handle handle;
    pybind11::object app;
    // Export kind: a batch buffer of `app`, its pixels on the device only.
    std::optional<uint64_t> buffer_index;

    static PyImage from_capture(velor_pbr::RenderedImage image);
};

// The image as an asset of `app` (held exclusively by the caller): a local
// image moves into the app's asset set and becomes a handle of it.
velor_render::asset::Handle upload_if_not_with_assets(PyImage& image, pybind11::handle app_object);

// create_image and get_texture_image of a RenderApp.
pybind11::object create_image(pybind11::object app, pybind11::handle pixels, pybind11::handle is_srgb,
                              pybind11::handle keep_in_cpu);
pybind11::object get_texture_image(pybind11::object app, pybind11::handle name);

}  // namespace velorin_py::render_app
