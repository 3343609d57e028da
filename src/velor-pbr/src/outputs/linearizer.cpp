/*
 * Rewrites rendered images into flat buffers with compute shaders, and copies or converts those
 * buffers into others. ComputePass owns one pipeline and its descriptor pool; Linearizer and
 * ColorLinearizer hold several passes and only record commands, leaving submission and waiting to
 * the caller. Their record methods bind a pass, dispatch it over the layout's workgroups and end
 * with a barrier for later readers. These passes are created with the default of one descriptor
 * set, so a pass can be bound once per submission, and that submission must finish before the next
 * bind.
 */
#include "linearizer.hpp"

#include <utility>

namespace velor_pbr::outputs {

using velor_gpu::check;

// Builds the objects in dependency order: shader module, set layout, pipeline layout, pipeline,
// descriptor pool. A shader compile error is returned before any of them exists, while Vulkan
// result codes go through check.
velor_utils::Result<ComputePass> ComputePass::create(velor_gpu::Device& device, const velor_gpu::ShaderLibrary& shaders,
                                                     const std::string& shader, std::vector<VkDescriptorType> bindings,
                                                     uint32_t push_bytes,
                                                     const std::vector<velor_gpu::ShaderDefine>& defines,
                                                     uint32_t max_sets) {
    auto spirv = shaders.compile(velor_gpu::ShaderStage::Compute, shader, defines);
    if (!spirv) return velor_utils::error(spirv.error());
    // Handles are stored in pass as soon as they are created, so if an exception leaves the
    // function, the destructor releases those already made and skips those still null.
    ComputePass pass(device);
    pass.bindings_ = std::move(bindings);
    const VkDevice d = device.handle();
    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module_info.codeSize = spirv->size() * sizeof(uint32_t);
    module_info.pCode = spirv->data();
    check(vkCreateShaderModule(d, &module_info, nullptr, &pass.module_), "vkCreateShaderModule");

    std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
    std::vector<VkDescriptorPoolSize> sizes;
    // The index in bindings_ becomes the binding number, so the list must follow the shader's
    // declarations. A type that occurs twice gets two pool entries, which Vulkan adds together:
    // two images and two buffers with max_sets 1 give four entries of one descriptor, enough for
    // one full set.
    for (uint32_t b = 0; b < pass.bindings_.size(); ++b) {
        layout_bindings.push_back({b, pass.bindings_[b], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        sizes.push_back({pass.bindings_[b], max_sets});
    }
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = static_cast<uint32_t>(layout_bindings.size());
    set_info.pBindings = layout_bindings.data();
    check(vkCreateDescriptorSetLayout(d, &set_info, nullptr, &pass.set_layout_), "vkCreateDescriptorSetLayout");

    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &pass.set_layout_;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    check(vkCreatePipelineLayout(d, &layout_info, nullptr, &pass.pipeline_layout_), "vkCreatePipelineLayout");

    VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                           VK_SHADER_STAGE_COMPUTE_BIT, pass.module_, "main", nullptr};
    pipeline_info.layout = pass.pipeline_layout_;
    check(vkCreateComputePipelines(d, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pass.pipeline_),
          "vkCreateComputePipelines");

    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = max_sets;
    pass.max_sets_ = max_sets;
    // Starting as full makes the first bind reset the unused pool, so a new pass and one after
    // reset_sets take the same path.
    pass.used_sets_ = max_sets;
    pool_info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    check(vkCreateDescriptorPool(d, &pool_info, nullptr, &pass.pool_), "vkCreateDescriptorPool");
    return pass;
}

// Handles are exchanged for null so that the moved-from pass destroys nothing. Its device_ stays
// set, because the destructor reads it before looking at the handles.
ComputePass::ComputePass(ComputePass&& other) noexcept
    : device_(other.device_),
      bindings_(std::move(other.bindings_)),
      module_(std::exchange(other.module_, VK_NULL_HANDLE)),
      set_layout_(std::exchange(other.set_layout_, VK_NULL_HANDLE)),
      pipeline_layout_(std::exchange(other.pipeline_layout_, VK_NULL_HANDLE)),
      pipeline_(std::exchange(other.pipeline_, VK_NULL_HANDLE)),
      pool_(std::exchange(other.pool_, VK_NULL_HANDLE)),
      max_sets_(other.max_sets_),
      used_sets_(other.used_sets_) {}

// The device must outlive the pass, and submitted commands that use the pipeline or a set must
// have finished. Destroying the pool frees its sets too, so they are not freed one by one.
ComputePass::~ComputePass() {
    const VkDevice d = device_->handle();
    if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(d, pool_, nullptr);
    if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(d, pipeline_, nullptr);
    if (pipeline_layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(d, pipeline_layout_, nullptr);
    if (set_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(d, set_layout_, nullptr);
    if (module_ != VK_NULL_HANDLE) vkDestroyShaderModule(d, module_, nullptr);
}

// Two separate lists are merged by bindings_: a storage image binding takes the next image, any
// other type the next buffer. Each list must therefore have an entry for every binding of its
// kind. With image, image, buffer, buffer, images[0] and images[1] go to bindings 0 and 1,
// buffers[0] and buffers[1] to 2 and 3.
void ComputePass::bind(VkCommandBuffer commands, const std::vector<VkImageView>& images,
                       const std::vector<VkBuffer>& buffers, const void* push, uint32_t push_bytes) {
    // Sets are reused once the pool is full: the caller waits for each submission.
    const VkDevice d = device_->handle();
    // With max_sets_ 3, the first three binds bring used_sets_ to 1, 2 and 3; the fourth resets
    // the pool and ends at 1 again. The reset frees all sets at once, so pending commands must not
    // use any of them.
    if (used_sets_ == max_sets_) {
        check(vkResetDescriptorPool(d, pool_, 0), "vkResetDescriptorPool");
        used_sets_ = 0;
    }
    ++used_sets_;
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = pool_;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set_layout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(vkAllocateDescriptorSets(d, &allocate, &set), "vkAllocateDescriptorSets");
    std::vector<VkDescriptorImageInfo> image_infos;
    std::vector<VkDescriptorBufferInfo> buffer_infos;
    // The writes keep pointers into these vectors until vkUpdateDescriptorSets. Reserving up front
    // prevents a reallocation in push_back, which would leave earlier pointers dangling.
    image_infos.reserve(images.size());
    buffer_infos.reserve(buffers.size());
    std::vector<VkWriteDescriptorSet> writes;
    size_t next_image = 0;
    size_t next_buffer = 0;
    for (uint32_t b = 0; b < bindings_.size(); ++b) {
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = b;
        write.descriptorCount = 1;
        write.descriptorType = bindings_[b];
        if (bindings_[b] == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) {
            image_infos.push_back({VK_NULL_HANDLE, images[next_image++], VK_IMAGE_LAYOUT_GENERAL});
            write.pImageInfo = &image_infos.back();
        } else {
            buffer_infos.push_back({buffers[next_buffer++], 0, VK_WHOLE_SIZE});
            write.pBufferInfo = &buffer_infos.back();
        }
        writes.push_back(write);
    }
    // The set is filled before it is bound, because updating it afterwards would invalidate the
    // command buffer.
    vkUpdateDescriptorSets(d, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout_, 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(commands, pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes, push);
}

velor_utils::Result<Linearizer> Linearizer::create(velor_gpu::Device& device, const velor_gpu::ShaderLibrary& shaders) {
    constexpr VkDescriptorType kImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    constexpr VkDescriptorType kBuffer = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    // Bindings 0 and 1 are the depth and id images, 2 and 3 their flat buffers, in the order
    // record passes them. The 12 push bytes hold record's three uint32_t values.
    auto linearize = ComputePass::create(device, shaders, "linearize.comp", {kImage, kImage, kBuffer, kBuffer},
                                         3 * sizeof(uint32_t));
    if (!linearize) return velor_utils::error(linearize.error());
    auto ids_to_float = ComputePass::create(device, shaders, "ids_to_float.comp", {kBuffer, kBuffer}, sizeof(uint32_t));
    if (!ids_to_float) return velor_utils::error(ids_to_float.error());
    return Linearizer(std::move(*linearize), std::move(*ids_to_float));
}

namespace {

// Host reads, copies and later compute passes see what the pass (a compute
// shader, or a copy) wrote.
void barrier_after_write(VkCommandBuffer commands, bool copied = false) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    // Source access and source stage must agree: transfer writes belong to the transfer stage,
    // shader writes to the compute stage, so copied switches both. A global memory barrier covers
    // whichever buffers were written, without naming them.
    barrier.srcAccessMask = copied ? VK_ACCESS_TRANSFER_WRITE_BIT : VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(commands, copied ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         0, 1, &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace

void Linearizer::record(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Image& depth,
                        const velor_gpu::Image& ids, const velor_gpu::Buffer& depth_data,
                        const velor_gpu::Buffer& id_data) {
    const uint32_t para[3] = {layout.batch_resolution, layout.tile_size, layout.texture_size};
    linearize_.bind(commands, {depth.view(), ids.view()}, {depth_data.handle(), id_data.handle()}, para,
                    sizeof(para));
    // The target is square, so one group count serves both x and y.
    vkCmdDispatch(commands, layout.workgroups(), layout.workgroups(), 1);
    barrier_after_write(commands);
}

void Linearizer::record_copy(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Buffer& flat,
                             const velor_gpu::Buffer& into) {
    // Both buffers must hold at least layout.bytes(), since the copy runs from offset 0 in each.
    const VkBufferCopy region{0, 0, layout.bytes()};
    vkCmdCopyBuffer(commands, flat.handle(), into.handle(), 1, &region);
    barrier_after_write(commands, true);
}

// Reads what record wrote: the barrier there makes the flat buffers visible to both the copy and
// the compute shader used here. The two exports are independent, so either handle may be null.
void Linearizer::record_export(VkCommandBuffer commands, const BatchOutputLayout& layout,
                               const velor_gpu::Buffer& depth_data, const velor_gpu::Buffer& id_data,
                               VkBuffer depth_export, VkBuffer id_export) {
    if (depth_export != VK_NULL_HANDLE) {
        const VkBufferCopy region{0, 0, layout.bytes()};
        vkCmdCopyBuffer(commands, depth_data.handle(), depth_export, 1, &region);
    }
    if (id_export != VK_NULL_HANDLE) {
        const uint32_t count = static_cast<uint32_t>(layout.elements());
        ids_to_float_.bind(commands, {}, {id_data.handle(), id_export}, &count, sizeof(count));
        // Rounds up to whole groups of 64 elements: 64 give 1 group, 65 give 2. Plain division
        // would leave out the last partial group.
        vkCmdDispatch(commands, (count + 63) / 64, 1, 1);
    }
    // One barrier serves both branches, as the depth copy writes in the transfer stage and the id
    // conversion in the compute stage. The destination covers memory reads by any later command,
    // since the reader of an export is not known here.
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

velor_utils::Result<ColorLinearizer> ColorLinearizer::create(velor_gpu::Device& device,
                                                             const velor_gpu::ShaderLibrary& shaders) {
    const std::vector<VkDescriptorType> bindings = {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                                    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    auto rgb = ComputePass::create(device, shaders, "linearize_color.comp", bindings, 3 * sizeof(uint32_t),
                                   {{"CHANNELS", "3"}});
    if (!rgb) return velor_utils::error(rgb.error());
    auto rgba = ComputePass::create(device, shaders, "linearize_color.comp", bindings, 3 * sizeof(uint32_t),
                                    {{"CHANNELS", "4"}});
    if (!rgba) return velor_utils::error(rgba.error());
    // Same shader source as the other two, but RGBDEPTH comes with two more buffers, so this
    // variant needs its own binding list and cannot share theirs.
    auto rgb_depth = ComputePass::create(
        device, shaders, "linearize_color.comp",
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
         VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        3 * sizeof(uint32_t), {{"CHANNELS", "4"}, {"RGBDEPTH"}});
    if (!rgb_depth) return velor_utils::error(rgb_depth.error());
    return ColorLinearizer(std::move(*rgb), std::move(*rgba), std::move(*rgb_depth));
}

void ColorLinearizer::record(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Image& color,
                             const velor_gpu::Buffer& color_data) {
    const uint32_t para[3] = {layout.batch_resolution, layout.tile_size, layout.texture_size};
    // Any channel count other than 3 selects the four-channel variant.
    ComputePass& pass = layout.channels == 3 ? rgb_ : rgba_;
    pass.bind(commands, {color.view()}, {color_data.handle()}, para, sizeof(para));
    vkCmdDispatch(commands, layout.workgroups(), layout.workgroups(), 1);
    barrier_after_write(commands);
}

void ColorLinearizer::record_with_depth(VkCommandBuffer commands, const BatchOutputLayout& layout,
                                        const velor_gpu::Image& color, const velor_gpu::Buffer& zbuffer,
                                        const velor_gpu::Buffer& tile_near, const velor_gpu::Buffer& color_data) {
    const uint32_t para[3] = {layout.batch_resolution, layout.tile_size, layout.texture_size};
    // The buffers fill bindings 1, 2 and 3 in this order; all have the same descriptor type, so a
    // swap would go unnoticed by Vulkan. The only barrier here follows the dispatch, so the caller
    // must make earlier writes to zbuffer and tile_near visible first.
    rgb_depth_.bind(commands, {color.view()}, {color_data.handle(), zbuffer.handle(), tile_near.handle()}, para,
                    sizeof(para));
    vkCmdDispatch(commands, layout.workgroups(), layout.workgroups(), 1);
    barrier_after_write(commands);
}

}  // namespace velor_pbr::outputs
