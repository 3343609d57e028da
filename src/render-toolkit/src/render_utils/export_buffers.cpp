/*
 * Builds the exported buffers that match the batch render outputs whenever a BatchWorldEvent
 * arrives. The observer turns the output layouts into descriptors, in output order, and defers a
 * command that creates the buffers.
 */
#include "render_toolkit/render_utils/export_buffers.hpp"

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "gpu_ext/extension/plugin.hpp"
#include "render_toolkit/batch_render/event.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/render_utils/export_sync.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::render_utils {

void observe_batch_world_build(velor_app::World& world, uint64_t output_count) {
    const auto* outputs = world.resource<batch_render::types::BatchRenderOutputs>();
    if (outputs == nullptr) return;
    // The count in the event must equal that of the outputs resource; a difference means the two
    // describe different builds, and the program stops.
    if (outputs->outputs.size() != output_count) {
        velor_utils::fatal(fmt::format(fmt::runtime(kOutputCountMismatch), output_count, outputs->outputs.size()));
    }
    std::vector<velor_pbr::outputs::BatchOutputLayout> layouts;
    layouts.reserve(outputs->outputs.size());
    for (const auto& output : outputs->outputs) layouts.push_back(output.layout);
    gpu_ext::extension::BuildExportedBufferCmd command{
        {export_descriptors(layouts, static_cast<uint32_t>(outputs->world_count))}};
    // Deferred so the world is not changed while the observer runs. The closure owns the
    // descriptors, as the layouts vector is local.
    world.defer([command = std::move(command)](velor_app::World& w) { command.apply(w); });
}

void ExportBuffersPlugin::build(velor_app::App& app) {
    app.add_plugin_if_not(std::make_unique<gpu_ext::extension::BufferExportPlugin>());
    app.world().add_observer<batch_render::event::BatchWorldEvent>(
        [](velor_app::World& w, const batch_render::event::BatchWorldEvent& e, auto) {
            observe_batch_world_build(w, e.built.output_count);
        });
}

}  // namespace render_toolkit::render_utils
