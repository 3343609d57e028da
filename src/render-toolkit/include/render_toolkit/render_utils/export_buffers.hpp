#pragma once
// The export of a batch's outputs as GPU buffers in the ECS app: every batch
// build asks the GPU buffer export (gpu_ext) for one buffer per output,
// laid out as export_descriptors says (the whole flat buffer, shaped as the
// worlds' images), and from then on the render plug-in copies each frame's
// flat buffer of an output into its exported buffer on the device.

#include <string_view>

#include "velor_app/app.hpp"

namespace render_toolkit::render_utils {

inline constexpr std::string_view kOutputCountMismatch = "a batch build announced {} outputs but holds {}";

// Observer of the batch build (BatchWorldEvent): queues BuildExportedBufferCmd
// for the build's outputs. A count that differs from the outputs is fatal.
void observe_batch_world_build(velor_app::World& world, uint64_t output_count);

// Adds the GPU buffer export and the build observer.
class ExportBuffersPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "render_toolkit::render_utils::ExportBuffersPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::render_utils
