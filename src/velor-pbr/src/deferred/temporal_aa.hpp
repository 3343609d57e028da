#pragma once
// Temporal anti-aliasing of a single-sampled view (a forward one fills the
// G-buffer targets it reads in its motion-vector prepass): one full-screen
// pass from this frame's HDR colour and last frame's history into the
// resolved colour and the new history (temporal_aa.frag).

#include <array>
#include <vector>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_pbr::deferred {

struct TemporalConstants {
    std::array<float, 16> previous_view_projection;  // unjittered
    std::array<float, 4> params;                     // jitter x, y in pixels, reset (1) or not, unused
    std::array<float, 4> camera_position;            // xyz, unused
};

// Current colour, history, G-buffer base colour, previous and current positions.
std::vector<velor_gpu::SetLayoutBinding> temporal_set_layout();

velor_gpu::GraphicsPipelineDesc temporal_pipeline_desc(VkDescriptorSetLayout layout, VkFormat hdr_format);

void write_temporal_set(VkDevice device, VkDescriptorSet set, VkSampler nearest, VkSampler linear,
                        const std::array<VkImageView, 5>& views);

// Leaves `resolved` and `history` readable.
void record_temporal(VkCommandBuffer commands, const velor_gpu::Image& resolved, const velor_gpu::Image& history,
                     const velor_gpu::Pipeline& pipeline, VkDescriptorSet set, const TemporalConstants& constants,
                     uint32_t width, uint32_t height);

}  // namespace velor_pbr::deferred
