#pragma once
// The Vulkan objects a compute chain makes and releases: its pipelines with
// their modules and layouts, set layouts, clamped samplers, the views of
// single mip levels it binds as storage, and the barrier between passes.
// What the chains decide (bindings, defines, formats, masks) stays theirs.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <vector>

#include "velor_gpu/resources.hpp"

namespace velor_pbr::compute {

struct Pipeline {
    VkShaderModule module = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
};

// The module of `spirv` and its pipeline over `sets`, with push constants when `push_constant_bytes` > 0.
Pipeline make_pipeline(VkDevice device, std::span<const uint32_t> spirv, std::span<const VkDescriptorSetLayout> sets,
                       uint32_t push_constant_bytes = 0);
void destroy(VkDevice device, Pipeline& pipeline);

// Binding b of the layout holds one descriptor of types[b], seen by compute shaders.
VkDescriptorSetLayout make_set_layout(VkDevice device, std::span<const VkDescriptorType> types);
VkDescriptorSet allocate_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout);
// Clamped to the edge, every level reachable, nearest between levels.
VkSampler make_clamp_sampler(VkDevice device, VkFilter filter);

// What `src_stages` wrote through `src_access`, `dst_stages` see through `dst_access`.
void barrier(VkCommandBuffer commands, VkPipelineStageFlags src_stages, VkAccessFlags src_access,
             VkPipelineStageFlags dst_stages, VkAccessFlags dst_access);

// Views of one mip level each (or of chosen levels and layers), kept until the sets that bind them are done with.
class LevelViews {
public:
    explicit LevelViews(VkDevice device) : device_(device) {}
    ~LevelViews() { release(); }
    LevelViews(const LevelViews&) = delete;
    LevelViews& operator=(const LevelViews&) = delete;

    VkImageView make(const velor_gpu::Image& image, uint32_t level);
    // `levels` levels from `level` and `layers` layers from `layer`, seen as `type`.
    VkImageView make(const velor_gpu::Image& image, VkImageViewType type, uint32_t level, uint32_t levels,
                     uint32_t layer, uint32_t layers);
    void release();

private:
    VkDevice device_;
    std::vector<VkImageView> views_;
};

}  // namespace velor_pbr::compute
