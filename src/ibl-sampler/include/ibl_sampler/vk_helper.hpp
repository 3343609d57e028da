/*
 * Splits Vulkan work between one owner of handles and three builders that gather descriptor
 * bindings, pipeline states and attachments. What the builders yield goes to the context, which
 * makes the objects: a set layout feeds a pipeline layout, and that, with a render pass and shader
 * modules, feeds a pipeline. Commands are recorded between beginCommandBuffer and
 * endCommandBuffer, then submitted through executeCommandBuffers. initialize comes before any
 * creation, and no handle may be used after shutdown.
 */
#pragma once
// The Vulkan context of one prefiltering run: instance, device and queue,
// command and descriptor pools, a pipeline cache kept in a file, and every
// object the run creates, registered here and destroyed at shutdown. Plain
// Vulkan 1.0 without extensions. Each failing call prints one line with its
// result; an operation whose prerequisites are missing returns
// VK_RESULT_MAX_ENUM (0x7fffffff) without calling Vulkan.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace IBLLib {

// Differs from VK_SUCCESS, so a caller's plain comparison with success catches a skipped operation
// as well as a failed one.
inline constexpr VkResult kMissing = VK_RESULT_MAX_ENUM;

class vkHelper {
public:
    // The create info stays beside the handle because Vulkan has no call that returns a buffer's
    // size or usage afterwards.
    struct Buffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkBufferCreateInfo info{};
        VkDeviceMemory memory = VK_NULL_HANDLE;
    };
    // Views are kept with their image because they refer to it and have to be destroyed before it;
    // the memory may be freed only once the image is no longer in use.
    struct Image {
        VkImageCreateInfo info{};
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::vector<VkImageView> views;
    };

    vkHelper() = default;
    // A copy would hold the same handles, and its destructor would destroy them a second time.
    vkHelper(const vkHelper&) = delete;
    vkHelper& operator=(const vkHelper&) = delete;
    // Runs after an explicit shutdown too, and on a context that was never initialised, so
    // shutdown has to accept both states.
    ~vkHelper() { shutdown(); }

    VkResult initialize(uint32_t device_index, uint32_t descriptor_factor, bool debug_output,
                        const char* pipeline_cache_path);
    void shutdown();
    bool debug() const { return debug_; }
    VkDevice device() const { return device_; }
    // The physical device's limits (zero before initialize).
    const VkPhysicalDeviceLimits& limits() const { return limits_; }

    VkResult createCommandBuffer(VkCommandBuffer& out, VkCommandBufferLevel level = VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    void destroyCommandBuffer(VkCommandBuffer buffer);
    VkResult beginCommandBuffer(VkCommandBuffer buffer, VkCommandBufferUsageFlags flags);
    VkResult endCommandBuffer(VkCommandBuffer buffer);
    VkResult executeCommandBuffer(VkCommandBuffer buffer) { return executeCommandBuffers({buffer}); }
    VkResult executeCommandBuffers(const std::vector<VkCommandBuffer>& buffers);

    // The size is in bytes although the code pointer counts 32-bit words: 100 words are 400 bytes.
    // Vulkan requires a multiple of 4.
    VkResult loadShaderModule(VkShaderModule& out, const uint32_t* code, size_t size_bytes);
    VkResult createDecriptorSetLayout(VkDescriptorSetLayout& out, const VkDescriptorSetLayoutCreateInfo& info);
    VkResult createPipelineLayout(VkPipelineLayout& out, VkDescriptorSetLayout set_layout,
                                  const std::vector<VkPushConstantRange>& push_constants);
    VkResult createPipeline(VkPipeline& out, const VkGraphicsPipelineCreateInfo& info);
    VkResult createRenderPass(VkRenderPass& out, const VkRenderPassCreateInfo& info);
    // The views follow the attachment order of the render pass, and each must be at least width ×
    // height at its chosen level, so a framebuffer for a smaller mip level needs that level's own
    // size.
    VkResult createFramebuffer(VkFramebuffer& out, VkRenderPass pass, uint32_t width, uint32_t height,
                               const std::vector<VkImageView>& views, uint32_t layers = 1);
    // Fill a struct here first, change single fields, then pass it to createSampler, which takes
    // its own copy.
    static void fillSamplerCreateInfo(VkSamplerCreateInfo& info);
    VkResult createSampler(VkSampler& out, VkSamplerCreateInfo info);
    VkResult allocateDescriptorSet(VkDescriptorSet& out, VkDescriptorSetLayout layout);

    VkResult createBufferAndAllocate(VkBuffer& out, VkDeviceSize size, VkBufferUsageFlags usage,
                                     VkMemoryPropertyFlags properties,
                                     VkSharingMode sharing = VK_SHARING_MODE_EXCLUSIVE);
    void destroyBuffer(VkBuffer buffer);
    // Vulkan can map host-visible memory only, so a buffer filled or read from the CPU has to be
    // created with that property. Without the coherent property, writes and reads also need a
    // flush or an invalidate.
    VkResult writeBufferData(VkBuffer buffer, const void* data, size_t size);
    VkResult readBufferData(VkBuffer buffer, void* out, size_t size, size_t offset = 0);

    // The defaults give a plain 2D image in device memory. A cube map needs 6 layers and the
    // cube-compatible flag, without which Vulkan allows no cube view of it.
    VkResult createImage2DAndAllocate(VkImage& out, uint32_t width, uint32_t height, VkFormat format,
                                      VkImageUsageFlags usage, uint32_t levels = 1, uint32_t layers = 1,
                                      VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL,
                                      VkMemoryPropertyFlags properties = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                      VkSharingMode sharing = VK_SHARING_MODE_EXCLUSIVE, VkImageCreateFlags flags = 0);
    // Format 0 means the image's own.
    VkResult createImageView(VkImageView& out, VkImage image, VkImageSubresourceRange range,
                             VkFormat format = VK_FORMAT_UNDEFINED, VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D);
    // A pointer into a record of images_ goes stale when that vector grows, so read what is needed
    // before creating another image.
    const VkImageCreateInfo* getCreateInfo(VkImage image) const;

    void beginRenderPass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, VkRect2D area,
                         const std::vector<VkClearValue>& clear, VkSubpassContents contents = VK_SUBPASS_CONTENTS_INLINE);
    void bindDescriptorSet(VkCommandBuffer cmd, VkPipelineLayout layout, VkDescriptorSet set,
                           VkPipelineBindPoint point = VK_PIPELINE_BIND_POINT_GRAPHICS);
    // Update a set before binding it: in Vulkan 1.0, changing a set after it was bound in a
    // recorded command buffer makes that buffer invalid.
    void updateDescriptorSets(const std::vector<VkWriteDescriptorSet>& writes);
    // old_layout has to be the layout the range is really in, or VK_IMAGE_LAYOUT_UNDEFINED, which
    // lets the driver discard the texels. The source stage and access name the writes to wait for,
    // the destination pair the work that must see them; levels outside the range keep their
    // layout.
    void imageBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout,
                      VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
                      VkAccessFlags dst_access, VkImageSubresourceRange range);
    void transitionImageToTransferWrite(VkCommandBuffer cmd, VkImage image, VkImageLayout old_layout);
    void transitionImageToShaderRead(VkCommandBuffer cmd, VkImage image, VkImageLayout old_layout);
    // The image has to be in a transfer-write layout when this executes, so record the matching
    // transition first.
    void copyBufferToBasicImage2D(VkCommandBuffer cmd, VkBuffer buffer, VkImage image);
    // The region picks one mip level and its layers, along with the byte offset in the buffer, so
    // several faces can share one buffer at different offsets.
    void copyImage2DToBuffer(VkCommandBuffer cmd, VkImage image, VkBuffer buffer, const VkBufferImageCopy& region);

private:
    // Bit i of the requirements' memoryTypeBits is set when memory type i is allowed: a value of 6
    // admits types 1 and 2 only. The chosen type must also carry the requested properties.
    bool memory_type(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags properties, uint32_t& out) const;
    // Records sit by value in buffers_, so a pointer to one does not survive a later creation or
    // removal.
    Buffer* find(VkBuffer buffer);

    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_{};
    VkPhysicalDeviceLimits limits_{};
    // Signed so that -1 can mean no family chosen yet; Vulkan's own indices are unsigned and start
    // at 0.
    int32_t queue_family_ = -1;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    VkPipelineCache pipeline_cache_ = VK_NULL_HANDLE;
    std::string cache_path_;
    bool has_cache_path_ = false;
    bool debug_ = false;

    std::vector<VkShaderModule> shader_modules_;
    std::vector<VkDescriptorSetLayout> set_layouts_;
    std::vector<VkPipelineLayout> pipeline_layouts_;
    std::vector<VkPipeline> pipelines_;
    std::vector<VkRenderPass> render_passes_;
    std::vector<VkFramebuffer> framebuffers_;
    std::vector<VkSampler> samplers_;
    std::vector<Buffer> buffers_;
    std::vector<Image> images_;
};

// One descriptor set with its layout.
class DescriptorSetInfo {
public:
    struct Resource {
        VkSampler sampler;
        VkImageView view;
        VkImageLayout layout;
    };
    void addBinding(VkDescriptorType type, uint32_t count, VkShaderStageFlags stages, int32_t binding = -1);
    void addCombinedImageSampler(VkSampler sampler, VkImageView view, VkImageLayout layout, int32_t binding,
                                 VkShaderStageFlags stages);
    VkResult create(vkHelper& context, VkDescriptorSetLayout& layout, VkDescriptorSet& set);

private:
    std::vector<VkDescriptorSetLayoutBinding> bindings_;
    std::vector<Resource> resources_;
    // Vulkan's write structs point to image infos instead of holding them, so these elements must
    // not move between filling writes_ and the update call.
    std::vector<VkDescriptorImageInfo> image_infos_;
    std::vector<VkWriteDescriptorSet> writes_;
};

// A graphics pipeline with the kit's fixed states: no vertex input,
// triangle lists, no culling, no depth, one sample, one viewport.
class GraphicsPipelineDesc {
public:
    GraphicsPipelineDesc();
    void addShaderStage(VkShaderModule module, VkShaderStageFlagBits stage, const char* entry = "main");
    void addColorBlendAttachment(const VkPipelineColorBlendAttachmentState& state, uint32_t count = 1);
    void setRenderPass(VkRenderPass pass) { render_pass_ = pass; }
    void setPipelineLayout(VkPipelineLayout layout) { layout_ = layout; }
    void setViewportExtent(VkExtent2D extent);
    // The create info refers to the stage, blend and state members by pointer. Finish every add
    // and set call first, and keep this object alive and in place until createPipeline has
    // returned.
    const VkGraphicsPipelineCreateInfo& getInfo();

private:
    std::vector<VkPipelineShaderStageCreateInfo> stages_;
    std::vector<VkPipelineColorBlendAttachmentState> blend_;
    VkPipelineVertexInputStateCreateInfo vertex_input_{};
    VkPipelineInputAssemblyStateCreateInfo input_assembly_{};
    VkPipelineViewportStateCreateInfo viewport_state_{};
    VkViewport viewport_{};
    VkRect2D scissor_{};
    VkPipelineRasterizationStateCreateInfo rasterization_{};
    VkPipelineMultisampleStateCreateInfo multisample_{};
    VkPipelineDepthStencilStateCreateInfo depth_{};
    VkPipelineColorBlendStateCreateInfo blend_state_{};
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkGraphicsPipelineCreateInfo info_{};
};

// One graphics subpass over every attachment as a colour attachment.
class RenderPassDesc {
public:
    // With the default load operation and initial layout the old contents are lost, which suits a
    // target that is drawn over completely. To keep them, pass the load operation together with
    // the image's real layout. After the pass the image is in final_layout, where the next barrier
    // has to start.
    void addAttachment(VkFormat format, VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                       VkAttachmentStoreOp store = VK_ATTACHMENT_STORE_OP_STORE,
                       VkImageLayout initial = VK_IMAGE_LAYOUT_UNDEFINED,
                       VkImageLayout final_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // The result points into the attachment and reference vectors, so adding an attachment
    // afterwards can leave it dangling.
    const VkRenderPassCreateInfo& getInfo();

private:
    std::vector<VkAttachmentDescription> attachments_;
    std::vector<VkAttachmentReference> references_;
    VkSubpassDescription subpass_{};
    VkRenderPassCreateInfo info_{};
};

}  // namespace IBLLib
