#pragma once
// The device objects a renderer asks for again every frame, made once per
// distinct description: descriptor set layouts, samplers, graphics pipelines
// (with their shader modules and layouts) and transient render textures.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_gpu/resources.hpp"
#include "velor_gpu/shader_compiler.hpp"
#include "velor_utils/result.hpp"

namespace velor_gpu {

struct SetLayoutBinding {
    uint32_t binding = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    uint32_t count = 1;
    VkShaderStageFlags stages = VK_SHADER_STAGE_ALL_GRAPHICS;
    auto operator<=>(const SetLayoutBinding&) const = default;
};

class SetLayoutCache {
public:
    explicit SetLayoutCache(Device& device) : device_(device) {}
    ~SetLayoutCache();
    SetLayoutCache(const SetLayoutCache&) = delete;
    SetLayoutCache& operator=(const SetLayoutCache&) = delete;

    VkDescriptorSetLayout get(const std::vector<SetLayoutBinding>& bindings);
    size_t size() const { return layouts_.size(); }

private:
    Device& device_;
    std::map<std::vector<SetLayoutBinding>, VkDescriptorSetLayout> layouts_;
};

struct SamplerDesc {
    VkFilter filter = VK_FILTER_LINEAR;
    VkSamplerMipmapMode mipmap = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    VkSamplerAddressMode address = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    bool compare = false;  // depth comparison (shadow maps)
    VkCompareOp compare_op = VK_COMPARE_OP_GREATER_OR_EQUAL;
    auto operator<=>(const SamplerDesc&) const = default;
};

class SamplerCache {
public:
    explicit SamplerCache(Device& device) : device_(device) {}
    ~SamplerCache();
    SamplerCache(const SamplerCache&) = delete;
    SamplerCache& operator=(const SamplerCache&) = delete;

    VkSampler get(const SamplerDesc& desc);

private:
    Device& device_;
    std::map<SamplerDesc, VkSampler> samplers_;
};

struct VertexAttribute {
    uint32_t location = 0;
    VkFormat format = VK_FORMAT_R32G32B32_SFLOAT;
    uint32_t offset = 0;
    auto operator<=>(const VertexAttribute&) const = default;
};

// How a colour target combines a fragment (s) with what it holds (d).
enum class Blend {
    None,                // s
    PremultipliedAlpha,  // s + (1 - s.a) d
    Over,                // s.a s.rgb + (1 - s.a) d.rgb; alpha s.a + (1 - s.a) d.a
    Additive,            // s + d
    Revealage,           // (1 - s) d
    Under,               // (1 - d.a) s + d; alpha alike: s drawn behind what is there
    Multiply,            // d s + (1 - s.a) d; alpha s.a + (1 - s.a) d.a (s premultiplied)
    Transmit,            // s + s1 d, s1 the fragment's second colour; alpha s.a + (1 - s.a) d.a
};

struct ColorTarget {
    VkFormat format = VK_FORMAT_UNDEFINED;
    Blend blend = Blend::None;
    auto operator<=>(const ColorTarget&) const = default;
};

struct GraphicsPipelineDesc {
    std::string vertex_shader;
    std::string fragment_shader;  // empty: depth only
    std::vector<ShaderDefine> defines;
    uint32_t vertex_stride = 0;  // 0: no vertex buffer
    std::vector<VertexAttribute> attributes;
    std::vector<VkDescriptorSetLayout> set_layouts;
    uint32_t push_constant_bytes = 0;
    std::vector<ColorTarget> color_targets;  // none: depth only
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkCullModeFlags cull = VK_CULL_MODE_BACK_BIT;
    bool depth_test = true;
    bool depth_write = true;
    VkCompareOp depth_compare = VK_COMPARE_OP_GREATER;  // reversed depth: nearer is larger
    float depth_bias_constant = 0.0f;
    float depth_bias_slope = 0.0f;
    auto operator<=>(const GraphicsPipelineDesc&) const = default;
};

struct Pipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

class PipelineCache {
public:
    PipelineCache(Device& device, const ShaderLibrary& shaders) : device_(device), shaders_(shaders) {}
    ~PipelineCache();
    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    // Fails with the shader compiler's text; a failed description is tried again on the next call.
    velor_utils::Result<Pipeline> get(const GraphicsPipelineDesc& desc);
    size_t size() const { return pipelines_.size(); }

private:
    velor_utils::Result<VkShaderModule> module(ShaderStage stage, const std::string& name,
                                               const std::vector<ShaderDefine>& defines);

    Device& device_;
    const ShaderLibrary& shaders_;
    std::map<GraphicsPipelineDesc, Pipeline> pipelines_;
    std::map<std::tuple<ShaderStage, std::string, std::vector<ShaderDefine>>, VkShaderModule> modules_;
};

// Render textures by description: a frame that asks for the same description
// as one of the frames before gets the same texture back; a texture is dropped
// at the end_frame that finds it unasked for more than `idle_frames` frames in
// a row (0: dropped at the first frame that does not ask for it).
class TextureCache {
public:
    explicit TextureCache(Device& device, uint32_t idle_frames = 0) : device_(device), idle_frames_(idle_frames) {}

    // The n-th texture of this description in the frame (n counts from 0);
    // `created` (when given) tells whether it was made by this call, its
    // contents undefined.
    Image& get(const ImageDesc& desc, uint32_t n = 0, bool* created = nullptr);
    void end_frame();
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::unique_ptr<Image> image;
        bool used = false;
        uint32_t idle = 0;  // end_frames in a row that found it unused
    };
    Device& device_;
    uint32_t idle_frames_;
    std::map<std::pair<ImageDesc, uint32_t>, Entry, bool (*)(const std::pair<ImageDesc, uint32_t>&,
                                                            const std::pair<ImageDesc, uint32_t>&)>
        entries_{&less};
    static bool less(const std::pair<ImageDesc, uint32_t>& a, const std::pair<ImageDesc, uint32_t>& b);
};

}  // namespace velor_gpu
