#pragma once
// The screen-space light chain of deferred views on the GPU: the depth
// pyramid, surface tags, last frame's lit image reprojected, the mirror,
// glossy and diffuse chains (ray compaction, tracer, spatial, temporal and
// bilateral filters, indirect dispatches), the history copies and the
// upsample into the results the lighting pass reads. The recorder walks
// ssgi_pass_sequence; the textures come from the renderer's texture cache,
// so a view keeps its history while its descriptions stay the same.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/ssgi/ssgi_pass_sequence.hpp"
#include "velor_pbr/transform.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::ssgi {

// One deferred view's frame as the chain needs it. The depth is readable in
// VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL while the chain runs, and so are
// the G-buffer targets (base, normal, position, emissive, lighting, and the
// position a frame ago, which gives the temporal filters each surface's motion).
struct ChainView {
    uint32_t width = 0;
    uint32_t height = 0;
    ScreenSpaceGlobalIllumination settings;  // clamped
    Mat4 world_to_view = Mat4::identity();
    Mat4 projection = Mat4::identity();  // as the depth was drawn
    Vec3 camera_position = Vec3::zero();
    VkImageView depth = VK_NULL_HANDLE;
    std::array<VkImageView, 6> gbuffer{};
};

// The chain's per-view record (set 1), as ssgi_common.glsl declares it.
struct CommonRecord {
    ScreenSpaceGlobalIllumination settings;  // first: the lighting pass reads it alone
    SampleData sample;
    std::array<float, 2> padding;
    std::array<float, 16> world_to_clip;
    std::array<float, 16> clip_to_world;
    std::array<float, 16> clip_to_view;
    std::array<float, 16> view_to_clip;
    std::array<float, 16> view_to_world;
    std::array<float, 16> world_to_view;
    std::array<float, 16> prev_world_to_clip;
    std::array<float, 4> camera_position;
};
static_assert(sizeof(CommonRecord) == 560);

// The most storage images one pass of the chain binds.
inline constexpr uint32_t kMinStorageImagesPerStage = 5;

class Chain {
public:
    // Compiles the chain's pipelines; a shader that fails leaves no chain.
    // The pyramid is r32float where the device stores it from compute, else
    // (or when asked) r16float.
    static velor_utils::Result<std::unique_ptr<Chain>> create(velor_gpu::Device& device,
                                                              const velor_gpu::ShaderLibrary& shaders,
                                                              bool half_float_pyramid = false);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // A render call begins: views prepared before it hold no targets now.
    void begin_frame();
    // The view's targets for this frame, its records uploaded and its sets
    // written; `view_index` keeps views' histories apart. Call once per view
    // and frame, after the previous view's commands completed.
    void prepare(uint32_t view_index, const ChainView& view, velor_gpu::TextureCache& cache);
    // The frame's passes as the sequence lists them, leaving the results readable by fragment shaders.
    void record(VkCommandBuffer commands) const;

    // The results (VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL after record) and
    // the lit image the lighting pass writes for the next frame (general layout).
    VkImageView ssgi_texture() const;
    VkImageView ssao_texture() const;
    const velor_gpu::Image& prev_radiance_texture() const;
    // The prepared view's record, its settings first (64 bytes).
    VkBuffer settings_buffer() const;
    VkFormat hierarchical_depth_format() const { return hierarchical_depth_format_; }

    // Level by level, rows of the pyramid the view built in the current render call; empty without one.
    std::vector<std::vector<float>> read_hierarchical_depth(uint32_t view_index);

private:
    struct Impl;
    explicit Chain(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    VkFormat hierarchical_depth_format_ = VK_FORMAT_R32_SFLOAT;
    std::vector<SsgiStep> steps_;
};

}  // namespace velor_pbr::ssgi
