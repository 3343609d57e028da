/*
 * Records the commands that fill a destination buffer from a source buffer, either as a plain
 * transfer copy or through the ids_to_float.comp compute pass. One ComputePass is built in create
 * and kept in the State; begin resets its descriptor sets, and record then appends work to the
 * caller's command buffer without submitting it.
 */
#include "velor_pbr/outputs/export_copy.hpp"

#include <optional>

#include "velor_pbr/embedded_shaders.hpp"
#include "linearizer.hpp"

namespace velor_pbr::outputs {

struct ExportCopier::State {
    velor_gpu::ShaderLibrary shaders;
    std::optional<ComputePass> ids_to_float;
};

ExportCopier::ExportCopier(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExportCopier::~ExportCopier() = default;

velor_utils::Result<std::unique_ptr<ExportCopier>> ExportCopier::create(velor_gpu::Device& device) {
    auto state = std::make_unique<State>();
    add_embedded_shaders(state->shaders);
    const std::vector<VkDescriptorType> bindings(2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    auto pass = ComputePass::create(device, state->shaders, "ids_to_float.comp", bindings, sizeof(uint32_t), {},
                                    kMaxCopiesPerSubmission);
    if (!pass) return velor_utils::error(pass.error());
    state->ids_to_float.emplace(std::move(*pass));
    return std::unique_ptr<ExportCopier>(new ExportCopier(std::move(state)));
}

void ExportCopier::begin() { state_->ids_to_float->reset_sets(); }

void ExportCopier::record(VkCommandBuffer commands, VkBuffer source, VkBuffer destination, uint64_t bytes, bool ids) {
    if (ids) {
        // The shader is told the number of 4-byte elements, and one group is dispatched per 64 of
        // them, rounded up: 400 bytes give 100 elements and (100 + 63) / 64 = 2 groups.
        const uint32_t count = static_cast<uint32_t>(bytes / 4);
        state_->ids_to_float->bind(commands, {}, {source, destination}, &count, sizeof(count));
        vkCmdDispatch(commands, (count + 63) / 64, 1, 1);
    } else {
        const VkBufferCopy region{0, 0, bytes};
        vkCmdCopyBuffer(commands, source, destination, 1, &region);
    }
    // One barrier serves both branches, so whichever write took place is made visible to later
    // commands that read memory.
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace velor_pbr::outputs
