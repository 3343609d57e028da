#pragma once
// Copies of a batch's linearised storage buffers into exported GPU buffers,
// asked for by the main side and answered once the device has finished
// them. A request names a request entity and a buffer index; the requests
// of a frame go to the render side together, are copied there in request
// order (ids converted to floats), and travel back over a channel as one
// list when the frame's work is done on the device, announced as
// BufferIsReady in a later frame's pre-update; an answered entity is
// removed at the start of the next frame. A request whose index has no
// buffer is not copied but still answered.
//
// The systems are plain member functions for the application to schedule:
// main side reset_sync_request (first) and main_world_sync_from_render_world
// (pre-update), requests after it, then extract, then render side
// copy_to_export after the linearisation and render_world_sync_to_main_world
// and manual_poll after the render set.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_gpu/external_memory.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/outputs/batch_output.hpp"
#include "velor_utils/result.hpp"

namespace render_toolkit::render_utils {

inline constexpr std::string_view kExportSizeMismatch =
    "export buffer {} holds {} bytes but its storage buffer {} bytes";
inline constexpr std::string_view kTooManyIdConversions = "more than {} id conversions in one frame's export copies";

struct SyncEntity {
    uint64_t entity = 0;  // the main-side request entity
    uint64_t index = 0;   // which output's buffer
    bool operator==(const SyncEntity&) const = default;
};

// One linearised output: its storage buffer and whether it holds u32 ids.
struct StorageOutput {
    const velor_gpu::Buffer* buffer = nullptr;
    bool ids = false;
};

// The exported buffers of a batch build, one per output in output order:
// the whole flat buffer (c x S x S x 4 bytes, every tile), shaped as
// world_count images of the tile side with the output's channels.
std::vector<velor_gpu::ExportBufferDescriptor> export_descriptors(
    std::span<const velor_pbr::outputs::BatchOutputLayout> outputs, uint32_t world_count);

class ExportSync {
public:
    static velor_utils::Result<std::unique_ptr<ExportSync>> create(velor_gpu::Device& device);
    ~ExportSync();

    // Main side.
    void request(uint64_t entity, uint64_t index);
    bool pending() const;
    // The entities answered last frame, to remove now; the request list starts empty.
    std::vector<uint64_t> reset_sync_request();
    // What arrived, in request order: BufferIsReady on each entity.
    std::vector<SyncEntity> main_world_sync_from_render_world();

    void extract();

    // Render side. Equal sizes of export and storage buffer i are an
    // invariant of the export's build: a mismatch is fatal.
    void copy_to_export(std::span<const StorageOutput> storage,
                        std::span<const velor_gpu::ExportBuffer* const> exports);
    void render_world_sync_to_main_world();
    void manual_poll();

    struct State;

private:
    explicit ExportSync(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace render_toolkit::render_utils
