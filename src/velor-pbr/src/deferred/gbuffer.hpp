#pragma once
// The deferred path's targets and passes: a G-buffer of the opaque surfaces
// (base colour and alpha, normal and metallic, world position and
// roughness, emissive and reflectance, light mask and unlit flag) written by
// the standard material's GBUFFER variant, then one full-screen pass that
// lights it into the HDR target with the forward pass's own lighting code.
// The passes draw with the viewport the caller set.

#include <array>
#include <vector>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_pbr::deferred {

inline constexpr size_t kGBufferTargets = 6;

struct GBuffer {
    std::array<velor_gpu::Image*, kGBufferTargets> targets{};
};

// A colour attachment cleared to transparent black and stored.
VkRenderingAttachmentInfo cleared(VkImageView view, VkImageLayout layout);

// The colour targets of the G-buffer variant, in output-location order.
std::vector<velor_gpu::ColorTarget> gbuffer_color_targets();

// Set 1 of the lighting pass: the G-buffer targets, fragment stage.
std::vector<velor_gpu::SetLayoutBinding> gbuffer_set_layout();

// The frame's G-buffer of a w x h view, from the cache.
GBuffer acquire_gbuffer(velor_gpu::TextureCache& cache, uint32_t width, uint32_t height);

void write_gbuffer_set(VkDevice device, VkDescriptorSet set, VkSampler nearest, const GBuffer& gbuffer);

// The G-buffer pass begins: targets cleared to zero (no surface), `depth` as given.
void begin_gbuffer_pass(VkCommandBuffer commands, const GBuffer& gbuffer,
                        const VkRenderingAttachmentInfo& depth, uint32_t width, uint32_t height);

// The G-buffer pass ends and its targets turn readable.
void end_gbuffer_pass(VkCommandBuffer commands, const GBuffer& gbuffer);

// The forward path's motion-vector prepass (the standard material's MOTION
// variant) writes only what the temporal pass reads of a G-buffer: base
// colour with coverage (target 0), world position (2) and the world position
// a frame ago (5), into those targets, so that the temporal pass reads a
// forward view as it reads a deferred one.
inline constexpr std::array<size_t, 3> kMotionTargets = {0, 2, 5};
// Those three targets of the frame's G-buffer (the others left null).
GBuffer acquire_motion_targets(velor_gpu::TextureCache& cache, uint32_t width, uint32_t height);
std::vector<velor_gpu::ColorTarget> motion_color_targets();
void begin_motion_pass(VkCommandBuffer commands, const GBuffer& gbuffer, const VkRenderingAttachmentInfo& depth,
                       uint32_t width, uint32_t height);
void end_motion_pass(VkCommandBuffer commands, const GBuffer& gbuffer);

// Set 3 of the lighting pass of a view with screen-space light: the chain's
// result and the camera's settings record (64 bytes at the buffer's start).
std::vector<velor_gpu::SetLayoutBinding> screen_space_light_set_layout();
void write_screen_space_light_set(VkDevice device, VkDescriptorSet set, VkSampler nearest, VkImageView light,
                                  VkBuffer settings);

// What the lighting pass of a view with screen-space light adds: set 3
// (screen_space_light_set_layout) and a second target (a colour
// attachment, cleared here) for the lit colour the next frame reprojects.
struct ScreenSpaceLight {
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkImageView radiance = VK_NULL_HANDLE;
};

// One full-screen pass over the G-buffer into `hdr` (a colour attachment,
// cleared here), with the view, the G-buffer and one more set: the lighting
// pass reads the occlusion visibility there.
void record_gbuffer_pass(VkCommandBuffer commands, VkImageView hdr, const velor_gpu::Pipeline& pipeline,
                         VkDescriptorSet view_set, uint32_t view_offset, VkDescriptorSet gbuffer_set,
                         VkDescriptorSet input_set, uint32_t width, uint32_t height,
                         const ScreenSpaceLight* light = nullptr);

// Set 2 of the lighting pass: the visibility texture.
std::vector<velor_gpu::SetLayoutBinding> occlusion_set_layout();

void write_occlusion_set(VkDevice device, VkDescriptorSet set, VkSampler nearest, VkImageView visibility);

}  // namespace velor_pbr::deferred
