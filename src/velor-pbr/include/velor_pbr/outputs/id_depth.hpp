#pragma once
// Segmentation ids and linear depth of meshes seen by cameras, read back to
// the CPU: per pixel the id of the nearest instance (0 where nothing is
// drawn) and its distance along the view axis (+inf where nothing is drawn,
// the far plane being at infinity). One camera into one image, or a batch of
// cameras into the tiles of one target, tile k showing world k only, read
// back as one flat buffer per tile. Untagged instances (id 0) reach the
// depth but neither show in the ids nor hide tagged ones there. Display
// colours of ids for captures.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_gpu/external_memory.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/outputs/batch_output.hpp"
#include "velor_pbr/outputs/batched_camera.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

inline constexpr std::string_view kBatchTooLarge = "batch target of {}x{} pixels exceeds the device's image side {}";

// Bytes of one read-back row of four-byte pixels: rows are padded to 256
// bytes, the row pitch of captures.
uint64_t capture_row_bytes(uint32_t width);

// The id a segmentation tag writes: the tag plus one, wrapping at 2^32, so
// that 0 stays the background.
constexpr uint32_t segmentation_value(uint32_t tag) { return tag + 1u; }

struct LabeledInstance {
    MeshId mesh = 0;
    Mat4 transform = Mat4::identity();
    uint32_t world = 0;  // the batch tile that shows it
    uint32_t id = 0;     // segmentation_value of its tag; 0: untagged, in the depth only
};

struct IdDepthImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> depth;    // rows top first
    std::vector<uint32_t> ids;   // rows top first

    float depth_at(uint32_t x, uint32_t y) const { return depth[static_cast<size_t>(y) * width + x]; }
    uint32_t id_at(uint32_t x, uint32_t y) const { return ids[static_cast<size_t>(y) * width + x]; }
};

// A square batch target read back as flat buffers of the layout's
// [T^2, t, t] elements: tile k is the block k.
struct FlatBatch {
    BatchOutputLayout layout;
    std::vector<float> depth;
    std::vector<uint32_t> ids;
};

// Display colours of ids, sRGB-encoded bytes as an sRGB target stores them.
// Plain: id n as red n / 255 (full red from 255 up). Colourful: id 0 opaque
// black, every other id a colour of linear channels in [0.1, 0.9) from the
// Halton sequences of bases 2, 3 and 5 at id + 10, the same for the same id.
enum class SegmentationKey { Plain, Colourful };
std::array<uint8_t, 4> segmentation_color(uint32_t id, SegmentationKey key);
// The ids as display colours, opaque.
RenderedImage segmentation_display(const IdDepthImage& image, SegmentationKey key);

class IdDepthRenderer {
public:
    static velor_utils::Result<std::unique_ptr<IdDepthRenderer>> create(velor_gpu::Device& device);
    ~IdDepthRenderer();

    velor_utils::Result<MeshId> add_mesh(const MeshData& mesh);

    // Every instance, whatever its world, through one camera.
    velor_utils::Result<IdDepthImage> render(std::span<const LabeledInstance> instances, const Camera& camera,
                                             uint32_t width, uint32_t height);
    // cameras[k] into tile k, drawing the instances of world k; tiles without
    // a camera stay background. One image per tile.
    velor_utils::Result<std::vector<IdDepthImage>> render_batch(const BatchedCamera& batch,
                                                               std::span<const LabeledInstance> instances,
                                                               std::span<const Camera> cameras);
    // cameras[k] into tile k of the square T x T target of tile side
    // min(width, height), drawing world k; a compute pass writes the flat
    // buffers on the device, which are then read back.
    velor_utils::Result<FlatBatch> render_flat(uint32_t width, uint32_t height, uint32_t batch_resolution,
                                               std::span<const LabeledInstance> instances,
                                               std::span<const Camera> cameras);
    // The same, with the flat buffers also copied on the device into two
    // exported buffers of the layout's bytes: depth as it is, ids as float32
    // (exact below 2^24), the element type an export describes.
    velor_utils::Result<FlatBatch> render_flat_to_export(uint32_t width, uint32_t height, uint32_t batch_resolution,
                                                         std::span<const LabeledInstance> instances,
                                                         std::span<const Camera> cameras,
                                                         const velor_gpu::ExportBuffer& depth_export,
                                                         const velor_gpu::ExportBuffer& id_export);
    // The same, with one product (the ids as they are, else the depth) also
    // written on the device into `into`, a storage buffer of at least the
    // layout's bytes.
    velor_utils::Result<FlatBatch> render_flat_into(uint32_t width, uint32_t height, uint32_t batch_resolution,
                                                    std::span<const LabeledInstance> instances,
                                                    std::span<const Camera> cameras, const velor_gpu::Buffer& into,
                                                    bool ids);
    // The same into either export alone (the other null): a camera that exports one product.
    velor_utils::Result<FlatBatch> render_flat_to_export(uint32_t width, uint32_t height, uint32_t batch_resolution,
                                                         std::span<const LabeledInstance> instances,
                                                         std::span<const Camera> cameras,
                                                         const velor_gpu::ExportBuffer* depth_export,
                                                         const velor_gpu::ExportBuffer* id_export);

    struct State;

private:
    explicit IdDepthRenderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velor_pbr::outputs
