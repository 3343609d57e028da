/*
 * Creates set layouts, samplers, shader modules, pipelines and images on first request and hands
 * back the stored object when an equal description comes again. Callers get plain handles or
 * references while the caches keep ownership, so the destructors must run before the device goes
 * and after the GPU has finished with the objects. Images alone age: TextureCache::get marks an
 * entry as used, and end_frame drops those left unmarked for too many frames. A shader that fails
 * to compile comes back as an error, while a failed Vulkan call ends in check.
 */
#include "velor_gpu/caches.hpp"

#include <tuple>

namespace velor_gpu {

SetLayoutCache::~SetLayoutCache() {
    for (auto& [bindings, layout] : layouts_) vkDestroyDescriptorSetLayout(device_.handle(), layout, nullptr);
}

VkDescriptorSetLayout SetLayoutCache::get(const std::vector<SetLayoutBinding>& bindings) {
    if (auto it = layouts_.find(bindings); it != layouts_.end()) return it->second;
    std::vector<VkDescriptorSetLayoutBinding> vk_bindings;
    for (const SetLayoutBinding& binding : bindings) {
        // The null is the immutable sampler list, so samplers are supplied when descriptors are
        // written.
        vk_bindings.push_back({binding.binding, binding.type, binding.count, binding.stages, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<uint32_t>(vk_bindings.size());
    info.pBindings = vk_bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    check(vkCreateDescriptorSetLayout(device_.handle(), &info, nullptr, &layout), "vkCreateDescriptorSetLayout");
    layouts_.emplace(bindings, layout);
    return layout;
}

SamplerCache::~SamplerCache() {
    for (auto& [desc, sampler] : samplers_) vkDestroySampler(device_.handle(), sampler, nullptr);
}

// One filter serves both magnification and minification, and one address mode serves all three
// axes, so a description cannot ask for them separately.
VkSampler SamplerCache::get(const SamplerDesc& desc) {
    if (auto it = samplers_.find(desc); it != samplers_.end()) return it->second;
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = desc.filter;
    info.minFilter = desc.filter;
    info.mipmapMode = desc.mipmap;
    info.addressModeU = desc.address;
    info.addressModeV = desc.address;
    info.addressModeW = desc.address;
    info.compareEnable = desc.compare ? VK_TRUE : VK_FALSE;
    info.compareOp = desc.compare_op;
    // Leaves the mip level without an upper clamp; the zero default of maxLod would pin sampling
    // to the base level.
    info.maxLod = VK_LOD_CLAMP_NONE;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    VkSampler sampler = VK_NULL_HANDLE;
    check(vkCreateSampler(device_.handle(), &info, nullptr, &sampler), "vkCreateSampler");
    samplers_.emplace(desc, sampler);
    return sampler;
}

PipelineCache::~PipelineCache() {
    for (auto& [desc, pipeline] : pipelines_) {
        // Each cached pipeline has a pipeline layout of its own, so both are destroyed together.
        // The set layouts named in the description are not owned here.
        vkDestroyPipeline(device_.handle(), pipeline.pipeline, nullptr);
        vkDestroyPipelineLayout(device_.handle(), pipeline.layout, nullptr);
    }
    for (auto& [key, module] : modules_) vkDestroyShaderModule(device_.handle(), module, nullptr);
}

// Looks up by stage, name and defines together, so the same source with other defines is a
// separate module. A compile error is returned without being stored, and the next request
// therefore compiles again.
velor_utils::Result<VkShaderModule> PipelineCache::module(ShaderStage stage, const std::string& name,
                                                          const std::vector<ShaderDefine>& defines) {
    auto key = std::make_tuple(stage, name, defines);
    if (auto it = modules_.find(key); it != modules_.end()) return it->second;
    auto spirv = shaders_.compile(stage, name, defines);
    if (!spirv) return velor_utils::error(spirv.error());
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants bytes while the vector counts 32-bit words: 100 words give a codeSize of 400.
    info.codeSize = spirv->size() * sizeof(uint32_t);
    info.pCode = spirv->data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device_.handle(), &info, nullptr, &module), "vkCreateShaderModule");
    modules_.emplace(std::move(key), module);
    return module;
}

// Resolves the shaders before making any Vulkan object of its own, so a shader error can return
// early with nothing to release. A vertex module made before the fragment shader fails stays in
// modules_ for later use.
velor_utils::Result<Pipeline> PipelineCache::get(const GraphicsPipelineDesc& desc) {
    if (auto it = pipelines_.find(desc); it != pipelines_.end()) return it->second;
    auto vertex = module(ShaderStage::Vertex, desc.vertex_shader, desc.defines);
    if (!vertex) return velor_utils::error(vertex.error());
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    stages.push_back({VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT,
                      *vertex, "main", nullptr});
    // An empty name gives a pipeline with a vertex stage only, which can still write depth.
    if (!desc.fragment_shader.empty()) {
        auto fragment = module(ShaderStage::Fragment, desc.fragment_shader, desc.defines);
        if (!fragment) return velor_utils::error(fragment.error());
        stages.push_back({VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                          VK_SHADER_STAGE_FRAGMENT_BIT, *fragment, "main", nullptr});
    }

    Pipeline result;
    // One range starting at 0 is visible to both stages, so vkCmdPushConstants has to name both
    // stage flags when it writes it.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, desc.push_constant_bytes};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = static_cast<uint32_t>(desc.set_layouts.size());
    layout_info.pSetLayouts = desc.set_layouts.data();
    // Vulkan does not allow a push constant range of size 0, so the count drops to 0 and the
    // pointer is ignored.
    layout_info.pushConstantRangeCount = desc.push_constant_bytes > 0 ? 1 : 0;
    layout_info.pPushConstantRanges = &push;
    check(vkCreatePipelineLayout(device_.handle(), &layout_info, nullptr, &result.layout), "vkCreatePipelineLayout");

    VkVertexInputBindingDescription binding{0, desc.vertex_stride, VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (const VertexAttribute& attribute : desc.attributes) {
        attributes.push_back({attribute.location, 0, attribute.format, attribute.offset});
    }
    VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    // A stride of 0 means no vertex buffer: the attributes are ignored and the vertex shader has
    // to produce its positions by other means, such as the vertex index.
    if (desc.vertex_stride > 0) {
        vertex_input.vertexBindingDescriptionCount = 1;
        vertex_input.pVertexBindingDescriptions = &binding;
        vertex_input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
        vertex_input.pVertexAttributeDescriptions = attributes.data();
    }
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are fixed here. Viewport and scissor are dynamic states, so they must be set
    // in the command buffer before a draw.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = desc.cull;
    // Counter-clockwise in the image as seen: the negative-height viewport
    // keeps the usual y-up winding.
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    // Either factor alone switches the bias on; with both at zero it stays off.
    raster.depthBiasEnable = (desc.depth_bias_constant != 0.0f || desc.depth_bias_slope != 0.0f) ? VK_TRUE : VK_FALSE;
    raster.depthBiasConstantFactor = desc.depth_bias_constant;
    raster.depthBiasSlopeFactor = desc.depth_bias_slope;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Has to equal the sample count of the attachments the pipeline draws into.
    multisample.rasterizationSamples = desc.samples;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = desc.depth_test ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = desc.depth_write ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = desc.depth_compare;
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> formats;
    // Blends and formats are filled in step, so index i in both describes colour attachment i.
    // Targets that differ in blending need the independentBlend feature, which Device::create
    // enables only where it is offered.
    for (const ColorTarget& target : desc.color_targets) {
        VkPipelineColorBlendAttachmentState blend{};
        // The mask of a zeroed state would let no channel be written.
        blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                               VK_COLOR_COMPONENT_A_BIT;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
        blend.blendEnable = target.blend == Blend::None ? VK_FALSE : VK_TRUE;
        const auto factors = [&](VkBlendFactor src, VkBlendFactor dst, VkBlendFactor src_alpha,
                                 VkBlendFactor dst_alpha) {
            blend.srcColorBlendFactor = src;
            blend.dstColorBlendFactor = dst;
            blend.srcAlphaBlendFactor = src_alpha;
            blend.dstAlphaBlendFactor = dst_alpha;
        };
        switch (target.blend) {
            case Blend::None: break;
            // The source colour already carries its alpha: the result is src + dst * (1 - alpha).
            case Blend::PremultipliedAlpha:
                factors(VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
                        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
                break;
            // The source colour is scaled by its alpha here: 0.8 at alpha 0.25 over 0.4 gives 0.2
            // + 0.3 = 0.5. Alpha itself uses factor one, so coverage builds up as in the
            // premultiplied case.
            case Blend::Over:
                factors(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
                        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
                break;
            case Blend::Additive:
                factors(VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE);
                break;
            // Keeps only the destination, scaled by one minus the source. Starting from 1, two
            // sources of 0.5 leave 0.25, and the product is the same in either order.
            case Blend::Revealage:
                factors(VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ZERO,
                        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
                break;
            // Puts the source behind what is already there, for drawing front to back. With a
            // destination alpha of 0.75 a quarter of the source is added. The source alpha is not
            // applied, so the shader has to output premultiplied colour.
            case Blend::Under:
                factors(VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                        VK_BLEND_FACTOR_ONE);
                break;
            // Gives dst * (src + 1 - alpha). At alpha 1 this is a plain product, 0.5 on 0.8 giving
            // 0.4; a source of all zeros leaves the destination colour unchanged.
            case Blend::Multiply:
                factors(VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
                        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
                break;
            // Gives src + dst * second colour, per channel. The fragment shader must write a
            // second output for the same target, and the device needs dualSrcBlend.
            case Blend::Transmit:
                factors(VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE,
                        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
                break;
        }
        blends.push_back(blend);
        formats.push_back(target.format);
    }
    VkPipelineColorBlendStateCreateInfo blending{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blending.attachmentCount = static_cast<uint32_t>(blends.size());
    blending.pAttachments = blends.data();
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
    // Takes the place of a render pass: with dynamic rendering the attachment formats are given
    // here, and they must match those of the rendering the pipeline is used in.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = static_cast<uint32_t>(formats.size());
    rendering.pColorAttachmentFormats = formats.data();
    rendering.depthAttachmentFormat = desc.depth_format;

    // This structure only points at the locals above, so they and their vectors must stay alive
    // and unmoved until the create call returns.
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    info.layout = result.layout;
    check(vkCreateGraphicsPipelines(device_.handle(), VK_NULL_HANDLE, 1, &info, nullptr, &result.pipeline),
          "vkCreateGraphicsPipelines");
    pipelines_.emplace(desc, result);
    return result;
}

// Orders the map's keys by comparing tuples field by field, with the number last. A field missing
// from the tuple would let two different descriptions share one image, so a new field in ImageDesc
// that affects the image has to be added here too.
bool TextureCache::less(const std::pair<ImageDesc, uint32_t>& a, const std::pair<ImageDesc, uint32_t>& b) {
    const auto tie = [](const std::pair<ImageDesc, uint32_t>& k) {
        const ImageDesc& d = k.first;
        return std::make_tuple(d.width, d.height, d.mip_levels, d.layers, d.format, d.usage, d.samples, d.cube,
                               d.array, d.initial_layout, k.second);
    };
    return tie(a) < tie(b);
}

// The number n tells apart images of equal description, so several can be in use at once. The
// lookup inserts an empty entry on a miss, and the missing image is what reports created as true.
// The reference holds until end_frame erases the entry.
Image& TextureCache::get(const ImageDesc& desc, uint32_t n, bool* created) {
    Entry& entry = entries_[{desc, n}];
    if (created != nullptr) *created = !entry.image;
    if (!entry.image) entry.image = std::make_unique<Image>(device_, desc);
    entry.used = true;
    return *entry.image;
}

void TextureCache::end_frame() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        if (entry.used) {
            entry.used = false;
            entry.idle = 0;
            ++it;
        } else if (++entry.idle > idle_frames_) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace velor_gpu
