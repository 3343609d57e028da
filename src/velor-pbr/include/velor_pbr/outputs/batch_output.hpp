#pragma once
// The square target of a batch of worlds and its flat buffers: T x T square
// tiles of side t = min(width, height) of the requested view, side S = T t,
// tile k at column k mod T and row k div T. A flat buffer holds the tiles
// one after another as a C-ordered [T^2, t, t, c] block of four-byte
// elements, c the channels of the output mode.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

inline constexpr std::string_view kBadBatchOutput = "batch output of {} tiles a side over {}x{} views has no pixels";
inline constexpr std::string_view kBatchSideTooLarge =
    "batch texture side {} exceeds the device's largest image side {}";
inline constexpr std::string_view kBatchBufferTooLarge =
    "batch buffer of {} bytes exceeds the device's largest storage buffer range {}";

inline constexpr std::string_view kCamerasPastTiles = "{} cameras for a batch of {} tiles";
inline constexpr std::string_view kExportSize = "export buffer of {} bytes does not match the {} bytes of the batch output";
inline constexpr std::string_view kFlatDestinationSize =
    "flat buffer destination of {} bytes is smaller than the {} bytes of the batch output";

enum class BatchOutputMode : uint8_t { Rgb, RgbDepth, Rgba, LinearUnnormalizedDepth, Segmentation, IdColor };

uint32_t channels(BatchOutputMode mode);
// The variant's name, its text form.
std::string_view mode_name(BatchOutputMode mode);

struct BatchOutputLayout {
    uint32_t batch_resolution = 0;  // T
    uint32_t tile_size = 0;         // t
    uint32_t texture_size = 0;      // S
    uint32_t channels = 0;          // c

    uint64_t elements() const { return static_cast<uint64_t>(texture_size) * texture_size * channels; }
    uint64_t bytes() const { return elements() * 4; }
    // Of channel ch of target pixel (x, y).
    uint64_t element(uint32_t x, uint32_t y, uint32_t ch) const;
    // Compute workgroups of 8 x 8 a side.
    uint32_t workgroups() const { return (texture_size + 7) / 8; }
};

// Refuses no pixels, a side past the device's image limit and a buffer past
// its storage buffer range, naming size and limit.
velor_utils::Result<BatchOutputLayout> batch_output_layout(uint32_t width, uint32_t height, uint32_t batch_resolution,
                                                          BatchOutputMode mode, const VkPhysicalDeviceLimits& limits);

// The images a mode renders into: colour rgba8unorm (Rgb, Rgba, RgbDepth)
// or r32uint ids in the colour slot (Segmentation, IdColor), and an r32float
// depth image (RgbDepth, LinearUnnormalizedDepth).
std::optional<VkFormat> color_format(BatchOutputMode mode);
std::optional<VkFormat> depth_format(BatchOutputMode mode);

// One camera row's output of a batch build.
struct BatchRenderImage {
    BatchOutputLayout layout;
    BatchOutputMode mode = BatchOutputMode::Rgb;
};

// The outputs of the last batch build, in camera order; the generation
// counts the times the list was emptied (every rebuild and shut-down), by
// which the render side notices a new set of textures.
class BatchRenderOutputs {
public:
    // Appends the output of a row of views of width x height; refused (and
    // nothing appended) as batch_output_layout refuses.
    velor_utils::Result<BatchRenderImage> create_output_texture(uint32_t width, uint32_t height,
                                                                uint32_t batch_resolution, BatchOutputMode mode,
                                                                const VkPhysicalDeviceLimits& limits);
    void clear();

    const std::vector<BatchRenderImage>& images() const { return images_; }
    // Textures made so far: two for RgbDepth, one for every other mode.
    size_t texture_count() const;
    uint32_t world_count = 0;  // of the last build; 0 when empty or shut down
    uint32_t generation() const { return generation_; }

private:
    std::vector<BatchRenderImage> images_;
    uint32_t generation_ = 0;
};

}  // namespace velor_pbr::outputs
