#pragma once
// The compute pass that rewrites a square batch target of depth and ids
// (storage images in the general layout) into flat per-world buffers.

#include <cstdint>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_gpu/shader_compiler.hpp"
#include "velor_pbr/outputs/batch_output.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

class Linearizer {
public:
    static velor_utils::Result<Linearizer> create(velor_gpu::Device& device, const velor_gpu::ShaderLibrary& shaders);
    Linearizer(Linearizer&& other) noexcept;
    Linearizer& operator=(Linearizer&&) = delete;
    ~Linearizer();

    // Records the dispatch and the barrier that makes the buffers readable by the host.
    void record(VkCommandBuffer commands, const BatchOutputLayout& layout, const velor_gpu::Image& depth,
                const velor_gpu::Image& ids, const velor_gpu::Buffer& depth_data, const velor_gpu::Buffer& id_data);

private:
    explicit Linearizer(velor_gpu::Device& device) : device_(&device) {}

    velor_gpu::Device* device_;
    VkShaderModule module_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
};

}  // namespace velor_pbr::outputs
