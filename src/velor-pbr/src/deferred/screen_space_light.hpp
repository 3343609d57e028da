#pragma once
// What a deferred view's surfaces gather from its lit image: screen-space
// mirror reflections and one bounce of diffuse light, in one full-screen
// pass that writes the lit colour plus both (screen_space_light.frag).

#include <optional>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_pbr {
struct ScreenSpaceReflections;
struct ScreenSpaceIndirectLight;
}  // namespace velor_pbr

namespace velor_pbr::deferred {

// Sets: the view, the G-buffer, the lit colour (one sampled texture). At least one of the two is given.
velor_gpu::GraphicsPipelineDesc screen_space_light_desc(VkDescriptorSetLayout view_layout,
                                                        VkDescriptorSetLayout gbuffer_layout,
                                                        VkDescriptorSetLayout lit_layout, uint32_t draw_constant_bytes,
                                                        VkFormat hdr_format,
                                                        const std::optional<ScreenSpaceReflections>& reflections,
                                                        const std::optional<ScreenSpaceIndirectLight>& indirect);

// The pass is recorded by record_gbuffer_pass with the lit image's set.

}  // namespace velor_pbr::deferred
