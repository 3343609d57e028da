#pragma once
// GPU buffer export in the ECS app. The main world asks for buffers with an
// ExportDescriptor (BuildExportedBufferCmd); the render world makes one
// exportable buffer per entry on the renderer's device (RenderDevice),
// keeps them in GpuData for render-world code to copy into, and publishes
// their file descriptors, sizes and shapes as ExportStatus, which the
// extract step copies back to the main world. ClearParam, the first time
// it reaches the render world, releases the export.
//
//     app.add_plugin(std::make_unique<gpu_ext::extension::BufferExportPlugin>());
//     gpu_ext::extension::BuildExportedBufferCmd{{{{bytes, worlds, width, height, channels}}}}.apply(app.world());
//     app.update(); app.update();
//     app.world().resource<gpu_ext::ExportStatus>()->ready()->get_all_buffers();

#include <memory>
#include <string_view>
#include <vector>

#include "gpu_ext/export.hpp"
#include "gpu_ext/extension/raw_vulkan.hpp"
#include "velor_app/app.hpp"
#include "velor_gpu/external_memory.hpp"

namespace gpu_ext::extension {

inline constexpr std::string_view kLogTarget = "gpu_ext::extension";
inline constexpr std::string_view kHandleLogTarget = "gpu_ext::extension::handle";
inline constexpr std::string_view kPlatformLogTarget = velor_gpu::kExportPlatformLogTarget;
inline constexpr std::string_view kCannotExport = "Error in [build_export_gpu_resources]: cannot export buffer.";

// The messages a failed build carries, by step.
inline constexpr std::string_view kBufferCreationFailed = "vulkan buffer creation failed.";
inline constexpr std::string_view kMemoryCreationFailed = "Failed to create export device memory by vulkan.";
inline constexpr std::string_view kGetFdFailed = "Failed to get file descriptor handle of a device memory.";

using ExportBufferDescriptor = velor_gpu::ExportBufferDescriptor;

// Main world (the request) and its render-world copy.
struct ExportDescriptor {
    std::vector<ExportBufferDescriptor> buffers;  // request order
};

// Its presence asks for the release of the export, once in the app's life.
struct ClearParam {};

// Render world: the buffers of the last successful build, one per entry.
struct GpuData {
    std::shared_ptr<velor_gpu::Device> device;  // declared first: outlives the buffers
    std::vector<std::shared_ptr<velor_gpu::ExportBuffer>> buffers;
    RawVulkanHandles vulkan;

    void clear() { buffers.clear(); }
};

// Main world: the descriptor as the resource, replacing any earlier one.
// Applying it again, even unchanged, rebuilds the export.
struct BuildExportedBufferCmd {
    ExportDescriptor descriptor;
    void apply(velor_app::World& world) const { world.insert_resource(descriptor); }
};

// Render world, prepare-assets set. The previous buffers go first; a failing
// entry leaves no buffers and closes the descriptors already exported.
void build_export_gpu_resources(velor_app::SystemContext& c);
// Render world, prepare-assets set: a Ready status is emptied and GpuData goes.
void free_export_gpu_resources(velor_app::SystemContext& c);
// Extract step: the render world's status copied into the main world.
void export_status(velor_app::SystemContext& c);

class BufferExportPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "gpu_ext::extension::BufferExportPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace gpu_ext::extension
