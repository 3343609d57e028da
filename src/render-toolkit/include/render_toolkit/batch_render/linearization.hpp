#pragma once
// The flat buffers of a batch's outputs in the render world. The renderer's
// batch pass rewrites each output texture into one flat buffer a frame
// (world after world, row after row, channels interleaved: a C-ordered
// [T^2, t, t, c] block of 32-bit values, velor_pbr::outputs::BatchOutputLayout;
// u32 ids for Segmentation and IdColor, floats otherwise) on the device.
//
// It writes into the output's storage buffer (ComputeStorageBuffer, made on
// the device for every new set of outputs), or, while the main world's
// CpuReadBack is on and its ComputeReadbackBuffers are on the device, into
// those storage-buffer assets instead: host-visible buffers the CPU reads
// (app::GpuStorageBuffers). The host keeps no copy of its own. The copies
// into exported buffers (render_utils::export_) read whichever it wrote.
//
// Frame order: extract_batch_render_outputs and export_buffer_to_main_world
// in the extract step; prepare_io_bind_group and
// prepare_read_back_io_bind_group in the bind-group set; the batch draw asks
// linearization_compute for each output's destination.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "render_toolkit/app/storage_buffers.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "velor_app/app.hpp"
#include "velor_app/asset/handle.hpp"
#include "velor_gpu/resources.hpp"

namespace render_toolkit::batch_render::linearization {

inline constexpr std::string_view kLogTarget = "render_toolkit::batch_render::linearization";
inline constexpr std::string_view kExportedToMainWorld = "Export GPU buffer to main world...";
inline constexpr std::string_view kReadBackTooSmall =
    "read-back buffer {} holds {} bytes but output {} needs {}; the outputs keep their storage buffers";

// Main world: the compute writes into the read-back buffers instead of the storage buffers.
struct CpuReadBack {
    bool enabled = false;
};

// Main world: one storage-buffer asset per output, in output order (made by its user).
struct ComputeReadbackBuffers {
    std::vector<velor_app::asset::Handle<app::ShaderStorageBuffer>> buffers;
};

// Render world: this frame's copy of the batch outputs.
struct LinearizationInputs {
    std::vector<types::BatchRenderOutput> images;
    uint64_t generation = 0;
    bool enabled = false;  // the build has worlds
};

struct BatchRenderBuffer {
    std::shared_ptr<velor_gpu::Buffer> buffer;  // device-local
    uint64_t size = 0;                          // bytes
};

// Render world (and once, a copy in the main world): one per output, in output order.
struct ComputeStorageBuffer {
    std::vector<BatchRenderBuffer> buffers;
};

// Where one output's flat buffer is written.
struct LinearizationTarget {
    std::shared_ptr<velor_gpu::Buffer> buffer;
    uint32_t width = 0;  // the texture side S
    uint32_t height = 0;
    types::BatchOutputMode mode = types::BatchOutputMode::Rgb;
};

struct LinearizationTargets {
    std::vector<LinearizationTarget> targets;
};
// The same over the read-back buffers; shorter when fewer buffers than outputs were given.
struct LinearizationCpuTargets {
    std::vector<LinearizationTarget> targets;
};

// Extract step: LinearizationInputs made, then replaced when the outputs changed
// (`copied`: the main-world change stamp last copied).
void extract_batch_render_outputs(velor_app::SystemContext& c, std::optional<velor_app::Tick>& copied);
// Extract step, once: the first storage buffers copied into the main world.
void export_buffer_to_main_world(velor_app::SystemContext& c);
// Bind-group set: for each new generation of an enabled build, new storage
// buffers and their targets.
void prepare_io_bind_group(velor_app::SystemContext& c, uint64_t& generation);
// What prepare_read_back_io_bind_group last handled.
struct ReadBackPrepared {
    uint64_t generation = 0;
    std::optional<velor_app::Tick> given;                     // ComputeReadbackBuffers' change stamp
    std::vector<std::shared_ptr<velor_gpu::Buffer>> buffers;  // its assets' device buffers then
};
// Bind-group set: for each new generation, new ComputeReadbackBuffers or a
// read-back asset made again on the device, the targets over the read-back
// buffers, once all of them are on the device. A buffer smaller than its
// output is refused (logged) and the outputs keep their storage buffers.
void prepare_read_back_io_bind_group(velor_app::SystemContext& c, ReadBackPrepared& last);
// The buffer output `output` is written into this frame: its read-back
// buffer while CpuReadBack is on and read-back targets exist (an output
// past them keeps its storage buffer), else its storage buffer; none before
// the storage buffers exist.
const LinearizationTarget* linearization_compute(const velor_app::World& render, size_t output);

class LinearComputePlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "render_toolkit::batch_render::LinearComputePlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::batch_render::linearization
