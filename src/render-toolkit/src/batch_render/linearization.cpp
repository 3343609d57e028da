/*
 * Prepares the buffers that the batch outputs are written to in linear form, one per output image.
 * Extraction copies the outputs into the render world, then two preparation steps make targets
 * from them: buffers allocated here, and, for read-back, buffers the client supplied as storage
 * assets. linearization_compute picks between the two for each output. Generation numbers and
 * change ticks keep the steps from repeating work on frames where nothing changed.
 */
#include "render_toolkit/batch_render/linearization.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "gpu_ext/extension/raw_vulkan.hpp"
#include "velor_app/render/extract_resource.hpp"
#include "velor_log/log.hpp"

namespace render_toolkit::batch_render::linearization {

namespace {

using velor_app::SystemContext;

// The image is square, so one side serves as both width and height.
LinearizationTarget target_of(const types::BatchRenderOutput& output, std::shared_ptr<velor_gpu::Buffer> buffer) {
    const uint32_t side = output.layout.texture_size;
    return {std::move(buffer), side, side, output.mode};
}

// Whether this generation of inputs is one a preparation still has to handle.
const LinearizationInputs* new_inputs(const velor_app::World& render, uint64_t handled) {
    const auto* inputs = render.resource<LinearizationInputs>();
    // The caller's counter starts at 0, so a generation of 0 counts as already handled.
    if (inputs == nullptr || !inputs->enabled || inputs->generation == handled) return nullptr;
    return inputs;
}

}  // namespace

// Copies the outputs only when their change tick differs from the last one copied. The tick lives
// with the caller because it must survive between frames.
void extract_batch_render_outputs(SystemContext& c, std::optional<velor_app::Tick>& copied) {
    const auto* outputs = c.main_world->resource<types::BatchRenderOutputs>();
    if (outputs == nullptr) return;
    const velor_app::Tick changed = c.main_world->resource_ticks<types::BatchRenderOutputs>()->changed;
    // An empty tick equals no real one, so the first run copies. A render world that has lost its
    // inputs gets them again even if the tick is the same.
    if (c.world.has_resource<LinearizationInputs>() && copied == changed) return;
    copied = changed;
    // A world count of zero turns the inputs off, and both preparation steps then leave their
    // targets as they are.
    c.world.insert_resource(LinearizationInputs{outputs->outputs, outputs->generation, outputs->world_count != 0});
}

void export_buffer_to_main_world(SystemContext& c) {
    const auto* storage = c.world.resource<ComputeStorageBuffer>();
    if (storage == nullptr) return;
    // The copy shares the buffers themselves with the render world; no contents are copied.
    c.main_world->insert_resource(*storage);
    velor_log::info(kLogTarget, "{}", kExportedToMainWorld);
}

// Allocates one buffer per output for each new generation. The generation is marked as handled
// only after the loop, so a frame without a device changes nothing and the work is tried again on
// the next one.
void prepare_io_bind_group(SystemContext& c, uint64_t& generation) {
    const LinearizationInputs* inputs = new_inputs(c.world, generation);
    const auto* device = c.world.resource<gpu_ext::extension::RenderDevice>();
    if (inputs == nullptr || device == nullptr || !device->device) return;
    ComputeStorageBuffer storage;
    LinearizationTargets targets;
    for (const types::BatchRenderOutput& output : inputs->images) {
        const uint64_t bytes = output.layout.bytes();
        // Not host visible: the CPU reaches the results through the read-back targets instead.
        auto buffer = app::shared_buffer(device->device, bytes, app::kStorageBufferUsage, false);
        // The storage entry has to copy the pointer first, because the next line moves it away.
        storage.buffers.push_back({buffer, bytes});
        targets.targets.push_back(target_of(output, std::move(buffer)));
    }
    generation = inputs->generation;
    c.commands.insert_resource(std::move(storage));
    c.commands.insert_resource(std::move(targets));
}

// Pairs output i with the client's read-back buffer i. It waits until each paired buffer is on the
// device, then rebuilds the targets only if the outputs, the client's list or one of the device
// buffers has changed.
void prepare_read_back_io_bind_group(SystemContext& c, ReadBackPrepared& last) {
    const auto* inputs = c.world.resource<LinearizationInputs>();
    const auto* read_back = c.world.resource<ComputeReadbackBuffers>();
    const auto* prepared = c.world.resource<app::GpuStorageBuffers>();
    if (inputs == nullptr || !inputs->enabled || read_back == nullptr || prepared == nullptr) return;
    const velor_app::Tick given = c.world.resource_ticks<ComputeReadbackBuffers>()->changed;
    // Extra entries on either side are ignored. With 3 images and 2 buffers, 2 targets are made,
    // and linearization_compute gives the third image its device target.
    const size_t count = std::min(inputs->images.size(), read_back->buffers.size());
    std::vector<std::shared_ptr<velor_gpu::Buffer>> buffers;
    for (size_t i = 0; i < count; ++i) {
        buffers.push_back(prepared->find(read_back->buffers[i].id()));
        if (!buffers.back()) return;  // not on the device yet: looked at again next frame
    }
    // The pointers are compared too, since prepare_storage_buffers replaces a buffer when its
    // asset changes size, without the client's list changing.
    if (inputs->generation == last.generation && last.given == given && last.buffers == buffers) return;
    // Remembered before the size check, so a buffer that is too small is reported once per change
    // and not on every frame.
    last = {inputs->generation, given, buffers};
    LinearizationCpuTargets targets;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t needed = inputs->images[i].layout.bytes();
        if (buffers[i]->size() < needed) {
            // The device would write past its end.
            velor_log::error(kLogTarget, fmt::runtime(kReadBackTooSmall), i, buffers[i]->size(), i, needed);
            // One buffer that is too small drops the whole set; the empty list then sends each
            // output back to its device target.
            targets.targets.clear();
            break;
        }
        targets.targets.push_back(target_of(inputs->images[i], buffers[i]));
    }
    c.commands.insert_resource(std::move(targets));
}

// Returns the read-back target when read-back is on and has one for this output, otherwise the
// device target, or null if there is neither. Without device targets it returns null even when
// read-back targets exist. The pointer leads into a render world resource, so it should not be
// kept once that resource may be replaced.
const LinearizationTarget* linearization_compute(const velor_app::World& render, size_t output) {
    const auto* targets = render.resource<LinearizationTargets>();
    if (targets == nullptr) return nullptr;
    const auto* read_back = render.resource<CpuReadBack>();
    const auto* cpu = render.resource<LinearizationCpuTargets>();
    if (read_back != nullptr && read_back->enabled && cpu != nullptr && output < cpu->targets.size()) {
        return &cpu->targets[output];
    }
    return output < targets->targets.size() ? &targets->targets[output] : nullptr;
}

void LinearComputePlugin::build(velor_app::App& app) {
    app.world().init_resource<CpuReadBack>();
    velor_app::render::add_resource_extraction<ComputeReadbackBuffers>(
        app, "render_toolkit::batch_render::linearization::extract_compute_readback_buffers");
    velor_app::render::add_resource_extraction<CpuReadBack>(
        app, "render_toolkit::batch_render::linearization::extract_cpu_read_back");
    velor_app::SubApp* render = app.render();
    // Without a render world the settings resource and the two extractions are still registered,
    // but no preparation runs.
    if (render == nullptr) return;
    // Each system's memory sits behind a shared pointer captured by its lambda, so that it lasts
    // from frame to frame.
    auto outputs_copied = std::make_shared<std::optional<velor_app::Tick>>();
    render->add_system(velor_app::schedules::kExtract, velor_app::kDefaultSet,
                       "render_toolkit::batch_render::linearization::extract_batch_render_outputs",
                       [outputs_copied](SystemContext& c) { extract_batch_render_outputs(c, *outputs_copied); });
    auto exported = std::make_shared<bool>(false);
    render->add_system(velor_app::schedules::kExtract, velor_app::kDefaultSet,
                       "render_toolkit::batch_render::linearization::export_buffer_to_main_world",
                       [exported](SystemContext& c) {
                           // The latch is set only once the storage exists, so earlier frames do
                           // not use it up.
                           if (*exported || !c.world.has_resource<ComputeStorageBuffer>()) return;
                           *exported = true;
                           export_buffer_to_main_world(c);
                       });
    auto storage_generation = std::make_shared<uint64_t>(0);
    render->add_system(velor_app::schedules::kRender, velor_app::render_sets::kPrepareBindGroups,
                       "render_toolkit::batch_render::linearization::prepare_io_bind_group",
                       [storage_generation](SystemContext& c) { prepare_io_bind_group(c, *storage_generation); });
    auto read_back_prepared = std::make_shared<ReadBackPrepared>();
    render->add_system(velor_app::schedules::kRender, velor_app::render_sets::kPrepareBindGroups,
                       "render_toolkit::batch_render::linearization::prepare_read_back_io_bind_group",
                       [read_back_prepared](SystemContext& c) {
                           prepare_read_back_io_bind_group(c, *read_back_prepared);
                       });
}

}  // namespace render_toolkit::batch_render::linearization
