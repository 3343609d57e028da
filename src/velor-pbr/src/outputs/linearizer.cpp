#include "linearizer.hpp"

#include <array>
#include <utility>

namespace velor_pbr::outputs {

using velor_gpu::check;

velor_utils::Result<Linearizer> Linearizer::create(velor_gpu::Device& device, const velor_gpu::ShaderLibrary& shaders) {
    auto spirv = shaders.compile(velor_gpu::ShaderStage::Compute, "linearize.comp");
    if (!spirv) return velor_utils::error(spirv.error());
    Linearizer linearizer(device);
    const VkDevice d = device.handle();
    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module_info.codeSize = spirv->size() * sizeof(uint32_t);
    module_info.pCode = spirv->data();
    check(vkCreateShaderModule(d, &module_info, nullptr, &linearizer.module_), "vkCreateShaderModule");

    const std::array<VkDescriptorSetLayoutBinding, 4> bindings{{
        {0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    }};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = static_cast<uint32_t>(bindings.size());
    set_info.pBindings = bindings.data();
    check(vkCreateDescriptorSetLayout(d, &set_info, nullptr, &linearizer.set_layout_), "vkCreateDescriptorSetLayout");

    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, 3 * sizeof(uint32_t)};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &linearizer.set_layout_;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    check(vkCreatePipelineLayout(d, &layout_info, nullptr, &linearizer.pipeline_layout_), "vkCreatePipelineLayout");

    VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                           VK_SHADER_STAGE_COMPUTE_BIT, linearizer.module_, "main", nullptr};
    pipeline_info.layout = linearizer.pipeline_layout_;
    check(vkCreateComputePipelines(d, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &linearizer.pipeline_),
          "vkCreateComputePipelines");

    const std::array<VkDescriptorPoolSize, 2> sizes{{{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2},
                                                      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    check(vkCreateDescriptorPool(d, &pool_info, nullptr, &linearizer.pool_), "vkCreateDescriptorPool");
    return linearizer;
}

Linearizer::Linearizer(Linearizer&& other) noexcept
    : device_(other.device_),
      module_(std::exchange(other.module_, VK_NULL_HANDLE)),
      set_layout_(std::exchange(other.set_layout_, VK_NULL_HANDLE)),
      pipeline_layout_(std::exchange(other.pipeline_layout_, VK_NULL_HANDLE)),
      pipeline_(std::exchange(other.pipeline_, VK_NULL_HANDLE)),
      pool_(std::exchange(other.pool_, VK_NULL_HANDLE)) {}

Linearizer::~Linearizer() {
    const VkDevice d = device_->handle();
    if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(d, pool_, nullptr);
    if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(d, pipeline_, nullptr);
    if (pipeline_layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(d, pipeline_layout_, nullptr);
    if (set_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(d, set_layout_, nullptr);
    if (module_ != VK_NULL_HANDLE) vkDestroyShaderModule(d, module_, nullptr);
}

void Linearizer::record(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Image& depth,
                        const velor_gpu::Image& ids, const velor_gpu::Buffer& depth_data,
                        const velor_gpu::Buffer& id_data) {
    // One set, rewritten for every batch: the caller waits for each submission.
    const VkDevice d = device_->handle();
    check(vkResetDescriptorPool(d, pool_, 0), "vkResetDescriptorPool");
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = pool_;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set_layout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(vkAllocateDescriptorSets(d, &allocate, &set), "vkAllocateDescriptorSets");
    const VkDescriptorImageInfo images[2] = {{VK_NULL_HANDLE, depth.view(), VK_IMAGE_LAYOUT_GENERAL},
                                             {VK_NULL_HANDLE, ids.view(), VK_IMAGE_LAYOUT_GENERAL}};
    const VkDescriptorBufferInfo buffers[2] = {{depth_data.handle(), 0, VK_WHOLE_SIZE},
                                               {id_data.handle(), 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet writes[4]{};
    for (uint32_t b = 0; b < 4; ++b) {
        writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[b].dstSet = set;
        writes[b].dstBinding = b;
        writes[b].descriptorCount = 1;
        writes[b].descriptorType = b < 2 ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        if (b < 2) {
            writes[b].pImageInfo = &images[b];
        } else {
            writes[b].pBufferInfo = &buffers[b - 2];
        }
    }
    vkUpdateDescriptorSets(d, 4, writes, 0, nullptr);

    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout_, 0, 1, &set, 0, nullptr);
    const uint32_t para[3] = {layout.batch_resolution, layout.tile_size, layout.texture_size};
    vkCmdPushConstants(commands, pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(para), para);
    vkCmdDispatch(commands, layout.workgroups(), layout.workgroups(), 1);

    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                         nullptr, 0, nullptr);
}

}  // namespace velor_pbr::outputs
