#pragma once
// Captures of a camera's output into CPU images, frame-pipelined and never
// waiting for the device. A request record names a camera; the extract step
// hands it to the render side exactly once; there it is resolved by its
// camera's render mode into an rgba8 sRGB target and copied into a host
// buffer with rows padded to 256 bytes, all captures of a frame in one
// submission (a Default camera whose image is already on the host is
// answered from its bytes, with no device work); the submission's fence is polled every frame and the unpadded
// image (or the failure) goes over a channel to the main side, delivered as
// ImageCaptured one frame later at the earliest; the request is removed at
// the start of the frame after its delivery. While the resolve pipelines are
// still compiling a request waits and is answered from the first frame
// they are ready, never with a blank image.
//
// The systems are plain member functions for the application to schedule:
// main side clear_captures (first) and trigger_captures (update), then
// extract_captures, then render side prepare_captures, submit_capture_commands,
// collect_captures and, last, compile_queued_pipelines.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

enum class CameraRenderMode : uint8_t { Default, Segmentation, LinearDepth, RgbDepth };
std::string_view mode_name(CameraRenderMode mode);

// The segmentation display of a view, also the index of its resolve variant.
enum class ViewResolveKey : uint8_t { SegmentationColorful = 0, Segmentation = 1 };

enum class CaptureError : uint8_t {
    UnsupportedFormat,
    ReadBackFailed,
    MissingRenderEntity,
    MissingCameraComponents,
    MissingColorTarget,
    MissingGpuImage,
};

inline constexpr std::string_view kCaptureUnsupportedFormat =
    "The target image format : {} is not supported for capturing";
inline constexpr std::string_view kCaptureReadBackFailed = "Unable to get data from gpu image";
inline constexpr std::string_view kCaptureMissingRenderEntity = "Failed to get the render entity for the target camera";
inline constexpr std::string_view kCaptureMissingCameraComponents =
    "Failed to get necessary components on the target camera";
inline constexpr std::string_view kCaptureMissingColorTarget = "Missing color target for capturing";
inline constexpr std::string_view kCaptureMissingGpuImage = "Missing gpu image";

struct CaptureFailure {
    CaptureError error = CaptureError::ReadBackFailed;
    CameraRenderMode mode = CameraRenderMode::Default;  // the camera's, named by UnsupportedFormat

    std::string text() const;
};

using CaptureRequestId = uint64_t;
using CaptureCameraId = uint64_t;

// The delivered image: the camera output's size, rgba bytes as an sRGB
// target stores them, rows top first and tightly packed.
struct ImageCaptured {
    CaptureRequestId request = 0;
    std::variant<RenderedImage, CaptureFailure> result;
};

// Hears the result of one request, on the main side, when it is delivered.
using CaptureObserver = std::function<void(const ImageCaptured&)>;

inline constexpr std::string_view kSaveToDiskFailed = "Failed to save image to disk : {}";

// Saves the captured image to path by its extension (capture_file), or logs
// the failure; either way the outcome is logged and nothing is retried.
CaptureObserver save_to_disk(std::string path);

// What the render side holds of a camera with an active override pass.
// Images are in the shader-read layout: colour rgba (Default) or r32uint
// ids (Segmentation), depth a depth-format image (LinearDepth).
struct CaptureSource {
    CameraRenderMode mode = CameraRenderMode::Default;
    ViewResolveKey key = ViewResolveKey::Segmentation;
    uint32_t width = 0;  // the override pass's size
    uint32_t height = 0;
    bool has_color_target = true;                 // the pass names a colour image
    const velor_gpu::Image* color = nullptr;      // null: that image is not on the device (yet)
    const velor_gpu::Image* depth = nullptr;
    // A Default camera's image already read back to the host (rgba as an
    // sRGB target stores it, rows top first): answered as it is, with no
    // device work, in place of color. Read during prepare_captures only.
    const RenderedImage* pixels = nullptr;
    // A depth or segmentation camera's own values, delivered beside the
    // resolved image (RenderedImage::depth, ids); empty for other cameras.
    // Read during prepare_captures only.
    std::span<const float> depth_values;
    std::span<const uint32_t> id_values;
};

// Per main-side camera: absent, no active override pass; nullopt, the render
// entity lacks the override components.
using CaptureCameras = std::map<CaptureCameraId, std::optional<CaptureSource>>;

inline constexpr std::string_view kCaptureUnknownImage = "Unknown image for capture, skipping: {}";
inline constexpr std::string_view kCaptureFenceFailed = "capture read-back failed: {}";

// Read-back rows are capture_row_bytes (id_depth) long. Their padding
// removed in place, forward: rows of width x pixel_size bytes, the vector
// cut to min(width x pixel_size x height, its length).
void remove_row_padding(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, uint32_t pixel_size);

class CaptureFlow {
public:
    // The resolve pipelines are queued, compiled by the first
    // compile_queued_pipelines.
    static velor_utils::Result<std::unique_ptr<CaptureFlow>> create(velor_gpu::Device& device);
    ~CaptureFlow();

    // Main side. The observer, if any, hears the result when it is delivered.
    CaptureRequestId request(CaptureCameraId camera, CaptureObserver observer = {});
    // A request whose result is saved to path.
    CaptureRequestId save_image(CaptureCameraId camera, std::string path);
    bool exists(CaptureRequestId request) const;
    // The cameras whose image this frame's render side must hand over: the
    // requests the next extract hands over and those waiting for the pipelines.
    std::set<CaptureCameraId> cameras_to_capture() const;
    void clear_captures();
    std::vector<ImageCaptured> trigger_captures();

    void extract_captures();

    // Render side.
    void prepare_captures(const CaptureCameras& cameras);
    void submit_capture_commands();
    void collect_captures();
    void compile_queued_pipelines();
    bool pipelines_ready() const;

    struct State;

private:
    explicit CaptureFlow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velor_pbr::outputs
