#pragma once
// Ambient occlusion of deferred views on the GPU, three compute passes over
// the view's depth and G-buffer normals: the depth MIP chain, the
// visibility-bitmask occlusion with its edge weights, and the spatial
// denoiser into the result the lighting pass reads. Layouts, samplers and the
// Hilbert noise table are made once; the occlusion pipeline is specialised
// per sample counts and jitter; the textures come from the renderer's
// texture cache, so a view gets the same ones back while its size stays.

#include <cstdint>
#include <memory>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_pbr/transform.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::ssao {

// One deferred view's frame as the passes need it. The depth and the normals
// are readable in VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL while they run.
struct ChainView {
    uint32_t width = 0;  // the target; the viewport covers all of it
    uint32_t height = 0;
    AmbientOcclusion settings;
    bool temporal_jitter = false;  // the projection is jittered: the noise turns every frame
    uint32_t frame = 0;
    Mat4 world_to_view = Mat4::identity();
    Mat4 projection = Mat4::identity();  // as the depth was drawn
    VkImageView depth = VK_NULL_HANDLE;
    VkImageView normals = VK_NULL_HANDLE;  // world-space normals
};

// The sample counts and jitter one occlusion pipeline is compiled for; counts below 1 are taken as 1.
struct PipelineKey {
    uint32_t slice_count = 3;
    uint32_t samples_per_slice_side = 3;
    bool temporal_jitter = false;
    auto operator<=>(const PipelineKey&) const = default;
};
PipelineKey pipeline_key(const AmbientOcclusion& settings, bool temporal_jitter);

// Workgroups of the three passes over a w x h viewport: 16 x 16 pixels each
// for the depth chain, 8 x 8 for the occlusion and the denoiser.
struct Dispatches {
    uint32_t chain_x, chain_y, occlusion_x, occlusion_y;
};
Dispatches dispatches(uint32_t width, uint32_t height);

class Chain {
public:
    // Compiles the depth-chain and denoiser pipelines; a shader that fails leaves no chain.
    static velor_utils::Result<std::unique_ptr<Chain>> create(velor_gpu::Device& device,
                                                              const velor_gpu::ShaderLibrary& shaders);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // The view's textures, records and sets for this frame; `view_index`
    // keeps views' textures apart. Call once per view and frame, after the
    // previous view's commands completed. Fails only when the occlusion
    // shader for new counts does not compile.
    velor_utils::Result<void> prepare(uint32_t view_index, const ChainView& view, velor_gpu::TextureCache& cache);
    // The three passes, leaving the result readable by fragment shaders.
    void record(VkCommandBuffer commands) const;
    // The denoised visibility (0.03 to 1, 1 open), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL after record.
    VkImageView ssao_texture() const;
    // r16float where the device stores it from compute shaders, else r32float.
    VkFormat depth_format() const;
    // Occlusion pipelines compiled so far, one per distinct key.
    size_t specialised_pipelines() const;

private:
    struct Impl;
    explicit Chain(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velor_pbr::ssao
