/*
 * Wraps the Vulkan calls that set up compute work, handing each creation call's result code to
 * check. Set layouts come first, since make_pipeline builds its pipeline layout from them and
 * allocate_set needs one together with a pool. Pipelines, set layouts and samplers are the
 * caller's to release, while LevelViews keeps the image views it makes and destroys them itself. A
 * barrier is recorded between passes where one reads what the other wrote.
 */
#include "compute_passes.hpp"

#include "velor_gpu/device.hpp"

namespace velor_pbr::compute {

using velor_gpu::check;

Pipeline make_pipeline(VkDevice device, std::span<const uint32_t> spirv, std::span<const VkDescriptorSetLayout> sets,
                       uint32_t push_constant_bytes) {
    Pipeline p;
    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan takes the size in bytes, not words: 100 words of SPIR-V give 400.
    module_info.codeSize = spirv.size() * sizeof(uint32_t);
    module_info.pCode = spirv.data();
    check(vkCreateShaderModule(device, &module_info, nullptr, &p.module), "vkCreateShaderModule");
    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_constant_bytes};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = static_cast<uint32_t>(sets.size());
    layout_info.pSetLayouts = sets.data();
    // A push constant range of size zero is invalid in Vulkan, so without constants the layout
    // gets no range at all.
    if (push_constant_bytes > 0) {
        layout_info.pushConstantRangeCount = 1;
        layout_info.pPushConstantRanges = &push;
    }
    check(vkCreatePipelineLayout(device, &layout_info, nullptr, &p.layout), "vkCreatePipelineLayout");
    VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                           nullptr,
                           0,
                           VK_SHADER_STAGE_COMPUTE_BIT,
                           p.module,
                           "main",
                           nullptr};
    pipeline_info.layout = p.layout;
    check(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &p.pipeline),
          "vkCreateComputePipelines");
    return p;
}

// Skips null handles, so a default-constructed or partly filled Pipeline is accepted. The GPU must
// have finished all work that uses the pipeline.
void destroy(VkDevice device, Pipeline& p) {
    if (p.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, p.pipeline, nullptr);
    if (p.layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, p.layout, nullptr);
    if (p.module != VK_NULL_HANDLE) vkDestroyShaderModule(device, p.module, nullptr);
    // Nulling the handles makes a second call on the same object do nothing.
    p = {};
}

VkDescriptorSetLayout make_set_layout(VkDevice device, std::span<const VkDescriptorType> types) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint32_t b = 0; b < types.size(); ++b) {
        // The binding number is the position in `types`, so reordering the span renumbers what the
        // shader sees.
        bindings.push_back({b, types[b], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    check(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout), "vkCreateDescriptorSetLayout");
    return layout;
}

// The set belongs to the pool and goes when the pool is reset or destroyed; nothing here frees it
// singly.
VkDescriptorSet allocate_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout) {
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(vkAllocateDescriptorSets(device, &info, &set), "vkAllocateDescriptorSets");
    return set;
}

VkSampler make_clamp_sampler(VkDevice device, VkFilter filter) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = filter;
    info.minFilter = filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // The zeroed struct would leave maxLod at 0 and pin sampling to the first level of a view; 32
    // is above the level count of any practical image.
    info.maxLod = 32.0f;
    VkSampler sampler = VK_NULL_HANDLE;
    check(vkCreateSampler(device, &info, nullptr, &sampler), "vkCreateSampler");
    return sampler;
}

void barrier(VkCommandBuffer commands, VkPipelineStageFlags src_stages, VkAccessFlags src_access,
             VkPipelineStageFlags dst_stages, VkAccessFlags dst_access) {
    // A global memory barrier names no image and changes no layout, so images must already be in a
    // layout that suits both passes.
    VkMemoryBarrier memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    memory.srcAccessMask = src_access;
    memory.dstAccessMask = dst_access;
    vkCmdPipelineBarrier(commands, src_stages, dst_stages, 0, 1, &memory, 0, nullptr, 0, nullptr);
}

VkImageView LevelViews::make(const velor_gpu::Image& image, uint32_t level) {
    return make(image, VK_IMAGE_VIEW_TYPE_2D, level, 1, 0, 1);
}

VkImageView LevelViews::make(const velor_gpu::Image& image, VkImageViewType type, uint32_t level, uint32_t levels,
                             uint32_t layer, uint32_t layers) {
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = image.handle();
    info.viewType = type;
    info.format = image.desc().format;
    // The colour aspect is fixed, so depth images cannot be viewed through this class.
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, levels, layer, layers};
    VkImageView view = VK_NULL_HANDLE;
    check(vkCreateImageView(device_, &info, nullptr, &view), "vkCreateImageView");
    // Recorded only after the creation was checked; from here release() owns the view, and callers
    // must not destroy it.
    views_.push_back(view);
    return view;
}

// Runs from the destructor too, so the device must outlive this object and no pending command
// buffer may still use the views. Clearing the list keeps the destructor from destroying them
// twice, and lets the object be filled again.
void LevelViews::release() {
    for (VkImageView v : views_) vkDestroyImageView(device_, v, nullptr);
    views_.clear();
}

}  // namespace velor_pbr::compute
