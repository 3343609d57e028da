#pragma once
// The compute passes of batch outputs: the square target of depth and ids,
// or of colour (storage images in the general layout), rewritten into flat
// per-world buffers, and those buffers copied into exported float32 buffers.

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_gpu/shader_compiler.hpp"
#include "velor_pbr/outputs/batch_output.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

// One compute pipeline whose set 0 holds the given descriptors in binding
// order. Its pool holds max_sets sets: binding past them starts the pool
// over, so one submission dispatches at most max_sets times (reset_sets
// before recording one).
class ComputePass {
public:
    static velor_utils::Result<ComputePass> create(velor_gpu::Device& device, const velor_gpu::ShaderLibrary& shaders,
                                                   const std::string& shader, std::vector<VkDescriptorType> bindings,
                                                   uint32_t push_bytes,
                                                   const std::vector<velor_gpu::ShaderDefine>& defines = {},
                                                   uint32_t max_sets = 1);
    ComputePass(ComputePass&& other) noexcept;
    ComputePass& operator=(ComputePass&&) = delete;
    ~ComputePass();

    // Binds the pipeline and a set of these images (general layout) and buffers, in binding order.
    void bind(VkCommandBuffer commands, const std::vector<VkImageView>& images,
              const std::vector<VkBuffer>& buffers, const void* push, uint32_t push_bytes);
    void reset_sets() { used_sets_ = max_sets_; }

private:
    explicit ComputePass(velor_gpu::Device& device) : device_(&device) {}

    velor_gpu::Device* device_;
    std::vector<VkDescriptorType> bindings_;
    VkShaderModule module_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    uint32_t max_sets_ = 1;
    uint32_t used_sets_ = 1;  // the pool starts over at the next bind
};

class Linearizer {
public:
    static velor_utils::Result<Linearizer> create(velor_gpu::Device& device, const velor_gpu::ShaderLibrary& shaders);

    // The flat buffers from the target, ready for the host and for copies.
    void record(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Image& depth,
                const velor_gpu::Image& ids, const velor_gpu::Buffer& depth_data, const velor_gpu::Buffer& id_data);
    // One flat buffer copied as it is into `into`, ready for the host, copies and shaders.
    void record_copy(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Buffer& flat,
                     const velor_gpu::Buffer& into);
    // Depth copied as it is, ids converted to floats; a null export is left out.
    void record_export(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Buffer& depth_data,
                       const velor_gpu::Buffer& id_data, VkBuffer depth_export, VkBuffer id_export);

private:
    Linearizer(ComputePass linearize, ComputePass ids_to_float)
        : linearize_(std::move(linearize)), ids_to_float_(std::move(ids_to_float)) {}

    ComputePass linearize_;
    ComputePass ids_to_float_;
};

// Colour targets (rgba8unorm) into flat buffers of three or four floats a
// pixel, by the output mode; RgbDepth takes its fourth channel from the
// z-buffer (copied into a buffer) and each tile camera's near plane.
class ColorLinearizer {
public:
    static velor_utils::Result<ColorLinearizer> create(velor_gpu::Device& device,
                                                       const velor_gpu::ShaderLibrary& shaders);

    // The flat buffer of the layout's channels (3 or 4) from the target,
    // ready for the host and for copies.
    void record(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Image& color,
                const velor_gpu::Buffer& color_data);
    void record_with_depth(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Image& color,
                           const velor_gpu::Buffer& zbuffer, const velor_gpu::Buffer& tile_near,
                           const velor_gpu::Buffer& color_data);

private:
    ColorLinearizer(ComputePass rgb, ComputePass rgba, ComputePass rgb_depth)
        : rgb_(std::move(rgb)), rgba_(std::move(rgba)), rgb_depth_(std::move(rgb_depth)) {}

    ComputePass rgb_;
    ComputePass rgba_;
    ComputePass rgb_depth_;
};

}  // namespace velor_pbr::outputs
