#pragma once
// Screen-space mirror reflections of a deferred view: one full-screen pass
// that writes the lit colour plus what each smooth surface reflects of it
// (screen_space_reflections.frag).

#include "velor_gpu/caches.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_pbr {
struct ScreenSpaceReflections;
}

namespace velor_pbr::deferred {

// Sets: the view, the G-buffer, the lit colour (one sampled texture).
velor_gpu::GraphicsPipelineDesc reflection_pipeline_desc(VkDescriptorSetLayout view_layout,
                                                         VkDescriptorSetLayout gbuffer_layout,
                                                         VkDescriptorSetLayout lit_layout, uint32_t draw_constant_bytes,
                                                         VkFormat hdr_format, const ScreenSpaceReflections& settings);

// Reads `lit` (left readable by the caller) into `hdr`, a colour attachment cleared here.
void record_reflections(VkCommandBuffer commands, VkImageView hdr, const velor_gpu::Pipeline& pipeline,
                        VkDescriptorSet view_set, uint32_t view_offset, VkDescriptorSet gbuffer_set,
                        VkDescriptorSet lit_set, uint32_t width, uint32_t height);

}  // namespace velor_pbr::deferred
