/*
 * Wraps the Vulkan calls needed to render without a window, on one device with one queue, command
 * pool, descriptor pool and pipeline cache. initialize comes first, and the create methods return
 * kMissing while there is no device. Layouts, pipelines, images, buffers and the like are recorded
 * in lists, from which shutdown destroys them in dependency order. DescriptorSetInfo creates and
 * fills a set through a vkHelper, while GraphicsPipelineDesc and RenderPassDesc gather settings
 * into the structures that vkHelper takes. Recorded work goes through executeCommandBuffers, which
 * waits for the queue.
 */
#include "ibl_sampler/vk_helper.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ibl_sampler/files.hpp"
#include "velor_gpu/driver_pin.hpp"

namespace IBLLib {

namespace {

// Shows a VkResult as unsigned, so negative errors appear wrapped: VK_ERROR_INITIALIZATION_FAILED
// is -3 and prints as 4294967293.
unsigned code(VkResult result) { return unsigned(result); }

}  // namespace

// Builds instance, physical device, queue family, logical device, command pool, descriptor pool
// and pipeline cache in that order, each from the ones before. The first failure returns at once
// and leaves the earlier handles in the members, where shutdown finds them. A handle whose
// creation failed is set back to null, because its value is not defined after an error and
// shutdown tests for null.
VkResult vkHelper::initialize(uint32_t device_index, uint32_t descriptor_factor, bool debug_output,
                              const char* pipeline_cache_path) {
    // The path is copied, so the caller's pointer need not outlive this call. The flag keeps a
    // missing path apart from an empty one.
    has_cache_path_ = pipeline_cache_path != nullptr;
    cache_path_ = has_cache_path_ ? pipeline_cache_path : "";
    debug_ = debug_output;
    velor_gpu::pin_software_driver();

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "glTF-IBL-Sampler";
    app.pEngineName = "IBLLib";
    // Version 1.0 goes with ShaderCompiler, which targets Vulkan 1.0 and SPIR-V 1.0; a newer
    // SPIR-V target there would need a newer version here as well.
    app.applicationVersion = app.engineVersion = app.apiVersion = VK_MAKE_VERSION(1, 0, 0);
    std::vector<const char*> layers;
    // A layer is requested only if the loader lists it, because vkCreateInstance fails on an
    // unknown name. On a machine without the validation layer, a debug run goes on with no layers.
    if (debug_) {
        uint32_t count = 0;
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> available(count);
        vkEnumerateInstanceLayerProperties(&count, available.data());
        for (const char* wanted : {"VK_LAYER_KHRONOS_validation"}) {
            for (const VkLayerProperties& layer : available) {
                if (std::strcmp(layer.layerName, wanted) != 0) continue;
                std::printf("Found support for %s layer\n", wanted);
                layers.push_back(wanted);
            }
        }
    }
    // Naming only sType in the braces zeroes the other fields, pNext included; the Vulkan
    // structures below rely on this. No instance extensions are enabled, so there is no surface to
    // present to.
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    instance_info.enabledLayerCount = uint32_t(layers.size());
    instance_info.ppEnabledLayerNames = layers.data();
    if (VkResult r = vkCreateInstance(&instance_info, nullptr, &instance_); r != VK_SUCCESS) {
        std::printf("Failed to create Vulkan instance [%u]\n", code(r));
        instance_ = VK_NULL_HANDLE;
        return r;
    }
    std::printf("Vulkan instance created\n");

    uint32_t device_count = 0;
    if (VkResult r = vkEnumeratePhysicalDevices(instance_, &device_count, nullptr); r != VK_SUCCESS) {
        std::printf("Failed to enumerate physical devices [%u]\n", code(r));
        return r;
    }
    // This also covers a machine without devices: with device_count 0, even index 0 is refused.
    if (device_index >= device_count) {
        std::printf("Invalid physical device index %u, found %u devices\n", device_index, device_count);
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    std::vector<VkPhysicalDevice> devices(device_count);
    vkEnumeratePhysicalDevices(instance_, &device_count, devices.data());
    physical_ = devices[device_index];
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical_, &properties);
    std::printf("Physical Device created: %s\n", properties.deviceName);
    // Major starts at bit 22, minor takes bits 12 to 21 and patch the low 12 bits. For example
    // 4202627 = 4194304 + 2 * 4096 + 131 prints as 1.2.131.
    std::printf("APIVersion: %u.%u.%u\n", properties.apiVersion >> 22, (properties.apiVersion >> 12) & 0x3ff,
                properties.apiVersion & 0xfff);
    std::printf("DriverVersion: %u\n", properties.driverVersion);
    limits_ = properties.limits;
    // memory_type searches this table for every buffer and image allocation, so it must be filled
    // before the first of them.
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &family_count, families.data());
    const VkQueueFlags wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT;
    // Takes the first family that reports both flags; the loop ends once queue_family_ is no
    // longer negative. It must therefore be negative on entry, and shutdown puts it back to -1. If
    // family 0 reports transfer only and family 1 reports both, index 1 is chosen.
    for (uint32_t f = 0; f < family_count && queue_family_ < 0; ++f)
        if (families[f].queueCount > 0 && (families[f].queueFlags & wanted) == wanted) queue_family_ = int32_t(f);
    if (queue_family_ < 0) {
        std::printf("Failed to find matching queue family\n");
        return kMissing;
    }
    if (debug_) std::printf("Selected queue index %u\n", unsigned(queue_family_));

    // vkCreateDevice reads this through a pointer, so it has to stay in scope until that call.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = uint32_t(queue_family_);
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    // No device features or extensions are requested, so optional ones such as anisotropic
    // filtering are not available; fillSamplerCreateInfo keeps to this. Code that needs one must
    // enable it here first.
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    if (VkResult r = vkCreateDevice(physical_, &device_info, nullptr, &device_); r != VK_SUCCESS) {
        std::printf("Failed to create logical device [%u]\n", code(r));
        device_ = VK_NULL_HANDLE;
        return r;
    }
    if (debug_) std::printf("Logical device created\n");
    vkGetDeviceQueue(device_, uint32_t(queue_family_), 0, &queue_);

    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Allows a single command buffer to be recorded again, with vkBeginCommandBuffer resetting it,
    // instead of resetting the whole pool.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = uint32_t(queue_family_);
    if (VkResult r = vkCreateCommandPool(device_, &pool_info, nullptr, &command_pool_); r != VK_SUCCESS) {
        std::printf("Failed to create command pool [%u]\n", code(r));
        command_pool_ = VK_NULL_HANDLE;
        return r;
    }
    if (debug_) std::printf("Command pool created\n");

    std::vector<VkDescriptorPoolSize> sizes;
    // Reserves room for the descriptor types numbered 0 to 9. A descriptor_factor of 2 gives 16
    // sets and 16 descriptors of each type, shared by all sets. The factor must be at least 1,
    // because Vulkan does not accept a pool with maxSets 0.
    for (uint32_t type = 0; type <= uint32_t(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC); ++type)
        sizes.push_back({VkDescriptorType(type), 8 * descriptor_factor});
    VkDescriptorPoolCreateInfo descriptor_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    descriptor_info.maxSets = 8 * descriptor_factor;
    descriptor_info.poolSizeCount = uint32_t(sizes.size());
    descriptor_info.pPoolSizes = sizes.data();
    if (VkResult r = vkCreateDescriptorPool(device_, &descriptor_info, nullptr, &descriptor_pool_); r != VK_SUCCESS) {
        std::printf("Failed to create descriptor pool [%u]\n", code(r));
        descriptor_pool_ = VK_NULL_HANDLE;
        return r;
    }
    if (debug_) std::printf("Descriptor pool created\n");

    std::vector<char> cache_data;
    VkPipelineCacheCreateInfo cache_info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    // A cache file that cannot be read is no error: the cache then starts empty. The driver also
    // ignores data whose header does not match the device. cache_data is declared outside this
    // block because vkCreatePipelineCache reads it later through the pointer.
    if (has_cache_path_ && readFile(cache_path_.c_str(), cache_data)) {
        std::printf("Vulkan pipeline cache loaded\n");
        cache_info.initialDataSize = cache_data.size();
        cache_info.pInitialData = cache_data.data();
    }
    if (VkResult r = vkCreatePipelineCache(device_, &cache_info, nullptr, &pipeline_cache_); r != VK_SUCCESS) {
        std::printf("Failed to create pipeline cache [%u]\n", code(r));
        pipeline_cache_ = VK_NULL_HANDLE;
        return r;
    }
    return VK_SUCCESS;
}

// Destroys users before the things they use: framebuffers before image views, views before images,
// images and buffers before their memory, all of them before the device, and the device before the
// instance. It does not wait for the GPU, so no submitted work may still be running; a successful
// executeCommandBuffers has waited already. It copes with a half-finished initialize, and a second
// call finds null handles and empty lists.
void vkHelper::shutdown() {
    if (device_ != VK_NULL_HANDLE) {
        for (VkFramebuffer f : framebuffers_) vkDestroyFramebuffer(device_, f, nullptr);
        for (VkSampler s : samplers_) vkDestroySampler(device_, s, nullptr);
        for (Image& image : images_) {
            for (VkImageView v : image.views) vkDestroyImageView(device_, v, nullptr);
            vkDestroyImage(device_, image.image, nullptr);
            // The memory is null when its allocation failed after the image was recorded;
            // vkFreeMemory accepts null.
            vkFreeMemory(device_, image.memory, nullptr);
        }
        for (Buffer& buffer : buffers_) {
            vkDestroyBuffer(device_, buffer.buffer, nullptr);
            vkFreeMemory(device_, buffer.memory, nullptr);
        }
        for (VkPipeline p : pipelines_) vkDestroyPipeline(device_, p, nullptr);
        for (VkPipelineLayout l : pipeline_layouts_) vkDestroyPipelineLayout(device_, l, nullptr);
        for (VkDescriptorSetLayout l : set_layouts_) vkDestroyDescriptorSetLayout(device_, l, nullptr);
        if (descriptor_pool_ != VK_NULL_HANDLE) {
            vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
            if (debug_) std::printf("Vulkan descriptor pool destroyed\n");
        }
        if (pipeline_cache_ != VK_NULL_HANDLE) {
            // The cache has to be saved before it is destroyed. The first query asks for the size,
            // the second fills data and sets size to the bytes really written, which is what goes
            // to the file. The message divides by 1000, so 123456 bytes show as 123kb.
            if (has_cache_path_) {
                size_t size = 0;
                vkGetPipelineCacheData(device_, pipeline_cache_, &size, nullptr);
                std::vector<char> data(size);
                vkGetPipelineCacheData(device_, pipeline_cache_, &size, data.data());
                if (writeFileAtomic(cache_path_.c_str(), data.data(), size))
                    std::printf("Stored %s [%zukb]\n", cache_path_.c_str(), size / 1000);
            }
            vkDestroyPipelineCache(device_, pipeline_cache_, nullptr);
            if (debug_) std::printf("Vulkan pipeline cache destroyed\n");
        }
        for (VkRenderPass r : render_passes_) vkDestroyRenderPass(device_, r, nullptr);
        for (VkShaderModule m : shader_modules_) vkDestroyShaderModule(device_, m, nullptr);
        if (command_pool_ != VK_NULL_HANDLE) {
            vkDestroyCommandPool(device_, command_pool_, nullptr);
            if (debug_) std::printf("Vulkan command pool destroyed\n");
        }
        vkDestroyDevice(device_, nullptr);
        if (debug_) std::printf("Vulkan logical device destroyed\n");
    }
    if (instance_ != VK_NULL_HANDLE) {
        vkDestroyInstance(instance_, nullptr);
        if (debug_) std::printf("Vulkan instance destroyed\n");
    }
    // Emptying the lists keeps a later initialize and shutdown from destroying the same handles
    // again, on a different device.
    framebuffers_.clear();
    samplers_.clear();
    images_.clear();
    buffers_.clear();
    pipelines_.clear();
    pipeline_layouts_.clear();
    set_layouts_.clear();
    render_passes_.clear();
    shader_modules_.clear();
    device_ = VK_NULL_HANDLE;
    instance_ = VK_NULL_HANDLE;
    command_pool_ = VK_NULL_HANDLE;
    descriptor_pool_ = VK_NULL_HANDLE;
    pipeline_cache_ = VK_NULL_HANDLE;
    queue_ = VK_NULL_HANDLE;
    physical_ = VK_NULL_HANDLE;
    queue_family_ = -1;
}

// The command buffer is not recorded in a list. destroyCommandBuffer can return it early;
// otherwise it goes with the pool in shutdown.
VkResult vkHelper::createCommandBuffer(VkCommandBuffer& out, VkCommandBufferLevel level) {
    if (device_ == VK_NULL_HANDLE || command_pool_ == VK_NULL_HANDLE) return kMissing;
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = command_pool_;
    info.level = level;
    info.commandBufferCount = 1;
    VkResult r = vkAllocateCommandBuffers(device_, &info, &out);
    if (r != VK_SUCCESS) std::printf("Failed to allocate command buffers [%u]\n", code(r));
    return r;
}

// The buffer must not be executing any more, which holds after a successful executeCommandBuffers.
// Once shutdown has run, the pool is gone and the call does nothing.
void vkHelper::destroyCommandBuffer(VkCommandBuffer buffer) {
    if (device_ != VK_NULL_HANDLE && command_pool_ != VK_NULL_HANDLE)
        vkFreeCommandBuffers(device_, command_pool_, 1, &buffer);
}

// Starting again on a buffer that was recorded before drops its old commands, which the reset flag
// of the pool permits. Each successful begin needs an endCommandBuffer before the buffer can be
// submitted.
VkResult vkHelper::beginCommandBuffer(VkCommandBuffer buffer, VkCommandBufferUsageFlags flags) {
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    info.flags = flags;
    VkResult r = vkBeginCommandBuffer(buffer, &info);
    if (r != VK_SUCCESS) std::printf("Failed to start recording command buffers [%u]\n", code(r));
    return r;
}

VkResult vkHelper::endCommandBuffer(VkCommandBuffer buffer) {
    VkResult r = vkEndCommandBuffer(buffer);
    if (r != VK_SUCCESS) std::printf("Failed to end recording command buffers [%u]\n", code(r));
    return r;
}

// Submits the buffers as one batch, in vector order, and blocks until they are done. After
// VK_SUCCESS the caller may therefore read results back, record the buffers again or destroy what
// the commands used. An empty vector is a valid submission with no work.
VkResult vkHelper::executeCommandBuffers(const std::vector<VkCommandBuffer>& buffers) {
    if (device_ == VK_NULL_HANDLE || queue_ == VK_NULL_HANDLE) return kMissing;
    VkFence fence = VK_NULL_HANDLE;
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (VkResult r = vkCreateFence(device_, &fence_info, nullptr, &fence); r != VK_SUCCESS) {
        std::printf("Failed to end create fence [%u]\n", code(r));
        return r;
    }
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = uint32_t(buffers.size());
    submit.pCommandBuffers = buffers.data();
    VkResult r = vkQueueSubmit(queue_, 1, &submit, fence);
    if (r == VK_ERROR_DEVICE_LOST) {
        std::printf(
            "Failed to submit queue [VK_ERROR_DEVICE_LOST]. Prefiltering likely exceeded the TDRDelay. Consider "
            "reducing the quality of sample, outputResolution, or mipLevels.\n");
    } else if (r != VK_SUCCESS) {
        // Printed as a signed number, so -2 reads as -2, where code() would show 4294967294.
        std::printf("Failed to submit queue [%d].\n", int(r));
    } else {
        if (debug_) std::printf("Executing %u command buffers\n", unsigned(buffers.size()));
        if (VkResult w = vkWaitForFences(device_, 1, &fence, VK_TRUE, UINT64_MAX); w != VK_SUCCESS)
            std::printf("Failed to wait for fence [%u]\n", code(w));
        // This result is the one returned after a successful submit. Once the queue is idle, no
        // pending work refers to the fence destroyed below.
        r = vkQueueWaitIdle(queue_);
        if (r != VK_SUCCESS) std::printf("Failed to wait for queue [%u]\n", code(r));
    }
    vkDestroyFence(device_, fence, nullptr);
    return r;
}

// size_bytes counts bytes, not words: 100 words from ShaderCompiler are 400 bytes. SPIR-V consists
// of 4-byte words, so a size of 402 is refused. The module stays valid until shutdown.
VkResult vkHelper::loadShaderModule(VkShaderModule& out, const uint32_t* code_words, size_t size_bytes) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    if (size_bytes % 4 != 0) {
        std::printf("Invalid SPIR-V blob size\n");
        return kMissing;
    }
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = size_bytes;
    info.pCode = code_words;
    VkResult r = vkCreateShaderModule(device_, &info, nullptr, &out);
    if (r != VK_SUCCESS) {
        std::printf("Failed to create shader module [%u]\n", code(r));
        return r;
    }
    shader_modules_.push_back(out);
    return r;
}

// The handle is recorded only after success, since out holds nothing that could be destroyed after
// a failure. createPipelineLayout, createPipeline, createRenderPass, createFramebuffer and
// createSampler keep the same rule.
VkResult vkHelper::createDecriptorSetLayout(VkDescriptorSetLayout& out, const VkDescriptorSetLayoutCreateInfo& info) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    VkResult r = vkCreateDescriptorSetLayout(device_, &info, nullptr, &out);
    if (r != VK_SUCCESS) {
        std::printf("Failed to create descriptor set layout [%u]\n", code(r));
        return r;
    }
    set_layouts_.push_back(out);
    return r;
}

// The single set layout becomes set 0, which is the set that kFilter declares and
// bindDescriptorSet binds. The ranges must cover the push constant block of the shader:
// FilterParameters has six 4-byte members, so 24 bytes. An empty vector means no push constants.
VkResult vkHelper::createPipelineLayout(VkPipelineLayout& out, VkDescriptorSetLayout set_layout,
                                        const std::vector<VkPushConstantRange>& push_constants) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = 1;
    info.pSetLayouts = &set_layout;
    info.pushConstantRangeCount = uint32_t(push_constants.size());
    info.pPushConstantRanges = push_constants.data();
    VkResult r = vkCreatePipelineLayout(device_, &info, nullptr, &out);
    if (r != VK_SUCCESS) {
        std::printf("Failed to create pipeline layout [%u]\n", code(r));
        return r;
    }
    pipeline_layouts_.push_back(out);
    return r;
}

// Creation goes through pipeline_cache_, which collects the compiled results that shutdown can
// write to disk. info usually points to further structures, and all of them must stay alive until
// this returns.
VkResult vkHelper::createPipeline(VkPipeline& out, const VkGraphicsPipelineCreateInfo& info) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    VkResult r = vkCreateGraphicsPipelines(device_, pipeline_cache_, 1, &info, nullptr, &out);
    if (r != VK_SUCCESS) {
        std::printf("Failed to create pipeline [%u]\n", code(r));
        return r;
    }
    pipelines_.push_back(out);
    return r;
}

VkResult vkHelper::createRenderPass(VkRenderPass& out, const VkRenderPassCreateInfo& info) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    VkResult r = vkCreateRenderPass(device_, &info, nullptr, &out);
    if (r != VK_SUCCESS) {
        std::printf("Failed to create renderapass [%u]\n", code(r));
        return r;
    }
    render_passes_.push_back(out);
    return r;
}

// The order of views sets the attachment numbers, so it has to follow the order in which the
// attachments were added to the render pass, with the same count. No view may be smaller than
// width by height or have fewer layers than requested.
VkResult vkHelper::createFramebuffer(VkFramebuffer& out, VkRenderPass pass, uint32_t width, uint32_t height,
                                     const std::vector<VkImageView>& views, uint32_t layers) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = pass;
    info.attachmentCount = uint32_t(views.size());
    info.pAttachments = views.data();
    info.width = width;
    info.height = height;
    info.layers = layers;
    VkResult r = vkCreateFramebuffer(device_, &info, nullptr, &out);
    if (r != VK_SUCCESS) {
        std::printf("Failed to create framebuffer [%u]\n", code(r));
        return r;
    }
    framebuffers_.push_back(out);
    return r;
}

// Replaces the whole structure, so callers change fields after this call; anything set before it
// is lost.
void vkHelper::fillSamplerCreateInfo(VkSamplerCreateInfo& info) {
    info = VkSamplerCreateInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // Coordinates past an edge are mirrored, so 1.2 reads the same place as 0.8.
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    info.mipLodBias = 0.0f;
    info.anisotropyEnable = VK_FALSE;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.minLod = 0.0f;
    // Clamps the level of detail to 0..1, so a read at level 3 comes from level 1. A sampler for a
    // longer mip chain, such as one that filterColour reads through textureLod, needs a higher
    // maxLod.
    info.maxLod = 1.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
}

// info is taken by value, so these fields can be forced without changing the caller's structure.
// Extension structures in pNext and any flags are dropped.
VkResult vkHelper::createSampler(VkSampler& out, VkSamplerCreateInfo info) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.pNext = nullptr;
    info.flags = 0;
    VkResult r = vkCreateSampler(device_, &info, nullptr, &out);
    if (r != VK_SUCCESS) {
        std::printf("Failed to create sampler [%u]\n", code(r));
        return r;
    }
    samplers_.push_back(out);
    return r;
}

// Sets come out of the shared pool, which initialize sized for 8 * descriptor_factor of them. They
// are not freed one by one but go with the pool in shutdown, so repeated allocation uses the pool
// up.
VkResult vkHelper::allocateDescriptorSet(VkDescriptorSet& out, VkDescriptorSetLayout layout) {
    if (device_ == VK_NULL_HANDLE || descriptor_pool_ == VK_NULL_HANDLE) return kMissing;
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = descriptor_pool_;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkResult r = vkAllocateDescriptorSets(device_, &info, &out);
    if (r != VK_SUCCESS) std::printf("Failed to allocate descriptor set [%u]\n", code(r));
    return r;
}

// The first type the object may use that has every requested property: a
// host-visible request must get memory that can be mapped.
bool vkHelper::memory_type(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags properties,
                           uint32_t& out) const {
    // Bit t of memoryTypeBits tells whether type t is allowed: with bits 0b1010, types 1 and 3 are
    // tried in that order. Extra properties on a type do not rule it out. Vulkan has at most 32
    // memory types, so the shift stays in range. When nothing fits, out is left unchanged.
    for (uint32_t t = 0; t < memory_.memoryTypeCount; ++t) {
        if ((requirements.memoryTypeBits & (1u << t)) == 0) continue;
        if ((memory_.memoryTypes[t].propertyFlags & properties) != properties) continue;
        out = t;
        return true;
    }
    return false;
}

// Creates, queries, allocates and binds in this order, because the real size and the allowed
// memory types are known only once the buffer exists. The record enters buffers_ before memory is
// allocated, so shutdown still destroys the buffer if a later step fails. out is set only after
// every step has succeeded.
VkResult vkHelper::createBufferAndAllocate(VkBuffer& out, VkDeviceSize size, VkBufferUsageFlags usage,
                                           VkMemoryPropertyFlags properties, VkSharingMode sharing) {
    if (device_ == VK_NULL_HANDLE || queue_family_ < 0) return kMissing;
    Buffer buffer;
    buffer.info = VkBufferCreateInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer.info.size = size;
    buffer.info.usage = usage;
    buffer.info.sharingMode = sharing;
    const uint32_t family = uint32_t(queue_family_);
    buffer.info.queueFamilyIndexCount = 1;
    buffer.info.pQueueFamilyIndices = &family;
    if (VkResult r = vkCreateBuffer(device_, &buffer.info, nullptr, &buffer.buffer); r != VK_SUCCESS) {
        std::printf("Failed to create buffer [%u]\n", code(r));
        return r;
    }
    // The pointer leads to the local family, which ends with this call, so it is cleared before
    // the record is stored.
    buffer.info.pQueueFamilyIndices = nullptr;
    buffers_.push_back(buffer);
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, buffer.buffer, &requirements);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    if (!memory_type(requirements, properties, allocate.memoryTypeIndex)) {
        std::printf("Unsupported memory requirements [%u]\n", 0u);
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    // The handle goes straight into the stored record, because the local buffer was copied into
    // the list and changes to it would no longer arrive there.
    if (VkResult r = vkAllocateMemory(device_, &allocate, nullptr, &buffers_.back().memory); r != VK_SUCCESS) {
        std::printf("Failed to allocate buffer [%u]\n", code(r));
        buffers_.back().memory = VK_NULL_HANDLE;
        return r;
    }
    if (VkResult r = vkBindBufferMemory(device_, buffer.buffer, buffers_.back().memory, 0); r != VK_SUCCESS) {
        std::printf("Failed to bind buffer memory [%u]\n", code(r));
        return r;
    }
    out = buffer.buffer;
    return VK_SUCCESS;
}

// Gives null for a buffer that was not made here or is already destroyed. The result points into
// buffers_, so use it before buffers are added or removed.
vkHelper::Buffer* vkHelper::find(VkBuffer buffer) {
    for (Buffer& b : buffers_)
        if (b.buffer == buffer) return &b;
    return nullptr;
}

// Releases one buffer ahead of shutdown, for example after an upload has finished; the GPU must be
// done with it. An unknown handle is ignored.
void vkHelper::destroyBuffer(VkBuffer buffer) {
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
        if (it->buffer != buffer) continue;
        vkDestroyBuffer(device_, it->buffer, nullptr);
        vkFreeMemory(device_, it->memory, nullptr);
        // erase ends the life of the iterator, so the loop must not go on to increment it.
        buffers_.erase(it);
        return;
    }
}

// Copies to the start of the buffer. The memory must have been requested as host-visible, or it
// cannot be mapped, and as host-coherent, because nothing is flushed here. size must be above 0
// and no larger than the buffer.
VkResult vkHelper::writeBufferData(VkBuffer buffer, const void* data, size_t size) {
    Buffer* b = find(buffer);
    if (b == nullptr || b->memory == VK_NULL_HANDLE) {
        std::printf("Not a valid buffer\n");
        return kMissing;
    }
    void* mapped = nullptr;
    if (VkResult r = vkMapMemory(device_, b->memory, 0, size, 0, &mapped); r != VK_SUCCESS) {
        std::printf("Failed to map buffer memory [%u]\n", code(r));
        return r;
    }
    std::memcpy(mapped, data, size);
    vkUnmapMemory(device_, b->memory);
    return VK_SUCCESS;
}

// The commands that fill the buffer must have finished before this call. As in writeBufferData,
// the memory must be host-visible and, with no invalidate here, host-coherent.
VkResult vkHelper::readBufferData(VkBuffer buffer, void* out, size_t size, size_t offset) {
    Buffer* b = find(buffer);
    if (b == nullptr || b->memory == VK_NULL_HANDLE) {
        std::printf("Not a valid buffer\n");
        return kMissing;
    }
    void* mapped = nullptr;
    // Mapping starts at offset, so mapped already points to the first wanted byte and the copy
    // adds no offset: offset 64 with size 16 reads bytes 64 to 79.
    if (VkResult r = vkMapMemory(device_, b->memory, offset, size, 0, &mapped); r != VK_SUCCESS) {
        std::printf("Failed to map buffer memory [%u]\n", code(r));
        return r;
    }
    std::memcpy(out, mapped, size);
    vkUnmapMemory(device_, b->memory);
    return VK_SUCCESS;
}

// Takes the same steps as createBufferAndAllocate, with the same rule that a failed image stays
// recorded for shutdown and out stays unset. The new image has an undefined layout and contents,
// so a barrier or a render pass must move it to a usable layout first. A cube map needs 6 layers
// and the cube-compatible bit in flags.
VkResult vkHelper::createImage2DAndAllocate(VkImage& out, uint32_t width, uint32_t height, VkFormat format,
                                            VkImageUsageFlags usage, uint32_t levels, uint32_t layers,
                                            VkImageTiling tiling, VkMemoryPropertyFlags properties,
                                            VkSharingMode sharing, VkImageCreateFlags flags) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    Image image;
    image.info = VkImageCreateInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    image.info.flags = flags;
    image.info.imageType = VK_IMAGE_TYPE_2D;
    image.info.format = format;
    image.info.extent = {width, height, 1};
    image.info.mipLevels = levels;
    image.info.arrayLayers = layers;
    image.info.samples = VK_SAMPLE_COUNT_1_BIT;
    image.info.tiling = tiling;
    image.info.usage = usage;
    image.info.sharingMode = sharing;
    image.info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (VkResult r = vkCreateImage(device_, &image.info, nullptr, &image.image); r != VK_SUCCESS) {
        std::printf("Failed to create image [%u]\n", code(r));
        return r;
    }
    images_.push_back(image);
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device_, image.image, &requirements);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    if (!memory_type(requirements, properties, allocate.memoryTypeIndex)) {
        std::printf("Unsupported memory requirements [%u]\n", 0u);
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    if (VkResult r = vkAllocateMemory(device_, &allocate, nullptr, &images_.back().memory); r != VK_SUCCESS) {
        std::printf("Failed to allocate image [%u]\n", code(r));
        images_.back().memory = VK_NULL_HANDLE;
        return r;
    }
    if (VkResult r = vkBindImageMemory(device_, image.image, images_.back().memory, 0); r != VK_SUCCESS) {
        std::printf("Failed to bind image memory [%u]\n", code(r));
        return r;
    }
    out = image.image;
    return VK_SUCCESS;
}

// The image must come from createImage2DAndAllocate; any other gives kMissing. The view is stored
// with its image, so shutdown can destroy it just before the image.
VkResult vkHelper::createImageView(VkImageView& out, VkImage image, VkImageSubresourceRange range, VkFormat format,
                                   VkImageViewType type) {
    if (device_ == VK_NULL_HANDLE) return kMissing;
    auto it = std::find_if(images_.begin(), images_.end(), [&](const Image& i) { return i.image == image; });
    if (it == images_.end()) return kMissing;
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = image;
    info.viewType = type;
    // VK_FORMAT_UNDEFINED stands for the image's own format. A different format is allowed by
    // Vulkan only if the image was created with the mutable-format flag.
    info.format = format == VK_FORMAT_UNDEFINED ? it->info.format : format;
    info.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
    info.subresourceRange = range;
    VkResult r = vkCreateImageView(device_, &info, nullptr, &out);
    if (r != VK_SUCCESS) {
        std::printf("Failed to create image view [%u]\n", code(r));
        return r;
    }
    it->views.push_back(out);
    return r;
}

// Gives null for an image that was not created here. The result points into images_, so use it
// before another image is created or shutdown runs.
const VkImageCreateInfo* vkHelper::getCreateInfo(VkImage image) const {
    for (const Image& i : images_)
        if (i.image == image) return &i.info;
    return nullptr;
}

// Clear values are looked up by attachment number, so the vector must reach the last attachment
// that is loaded with a clear, with filler entries for earlier ones that are not.
void vkHelper::beginRenderPass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, VkRect2D area,
                               const std::vector<VkClearValue>& clear, VkSubpassContents contents) {
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = pass;
    info.framebuffer = framebuffer;
    info.renderArea = area;
    info.clearValueCount = uint32_t(clear.size());
    info.pClearValues = clear.data();
    vkCmdBeginRenderPass(cmd, &info, contents);
}

// Binds the set as number 0 with no dynamic offsets, so layout must be compatible with the one the
// pipeline was created with.
void vkHelper::bindDescriptorSet(VkCommandBuffer cmd, VkPipelineLayout layout, VkDescriptorSet set,
                                 VkPipelineBindPoint point) {
    vkCmdBindDescriptorSets(cmd, point, layout, 0, 1, &set, 0, nullptr);
}

// The image and buffer infos that the writes point to are read during this call only. A set must
// not be in use by running commands while it is updated.
void vkHelper::updateDescriptorSets(const std::vector<VkWriteDescriptorSet>& writes) {
    vkUpdateDescriptorSets(device_, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

// Records one barrier: src_stage finishes and its src_access writes become available before
// dst_stage starts with dst_access, and the layout changes in between. The queue families are
// ignored because all work runs on one queue, so ownership does not move. Levels and layers
// outside range keep their old layout.
void vkHelper::imageBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout,
                            VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
                            VkAccessFlags dst_access, VkImageSubresourceRange range) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = old_layout;
    barrier.newLayout = new_layout;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Prepares mip level 0 for copyBufferToBasicImage2D, on all layers of a known image and on one
// layer of an unknown one. Top of pipe with access 0 waits for no earlier work, so nothing may
// still be using the image. Other mip levels need their own imageBarrier call.
void vkHelper::transitionImageToTransferWrite(VkCommandBuffer cmd, VkImage image, VkImageLayout old_layout) {
    const VkImageCreateInfo* info = getCreateInfo(image);
    const uint32_t layers = info ? info->arrayLayers : 1;
    imageBarrier(cmd, image, old_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                 {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers});
}

// Makes fragment shader reads wait for the transfer writes, so it belongs after the copy in the
// same recording. old_layout must be the layout the image is really in, which is the transfer
// destination layout after an upload; passing the undefined layout would allow the contents to be
// discarded. It too covers level 0 only.
void vkHelper::transitionImageToShaderRead(VkCommandBuffer cmd, VkImage image, VkImageLayout old_layout) {
    const VkImageCreateInfo* info = getCreateInfo(image);
    const uint32_t layers = info ? info->arrayLayers : 1;
    imageBarrier(cmd, image, old_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
                 {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers});
}

// The image must already be in the transfer destination layout. For an unknown image nothing is
// recorded and nothing is reported.
void vkHelper::copyBufferToBasicImage2D(VkCommandBuffer cmd, VkBuffer buffer, VkImage image) {
    const VkImageCreateInfo* info = getCreateInfo(image);
    if (info == nullptr) return;
    // Zero row length and image height mean that texels are tightly packed and layers follow one
    // another. A 4 by 2 image with 16-byte texels takes 4 * 2 * 16 = 128 bytes per layer, from
    // offset 0.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, info->arrayLayers};
    region.imageExtent = info->extent;
    vkCmdCopyBufferToImage(cmd, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// The image must already be in the transfer source layout, through imageBarrier or the final
// layout of a render pass. The bytes reach the buffer only when the commands run, so
// readBufferData comes after executeCommandBuffers.
void vkHelper::copyImage2DToBuffer(VkCommandBuffer cmd, VkImage image, VkBuffer buffer,
                                   const VkBufferImageCopy& region) {
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
}

// A negative binding takes the count of bindings so far, so two automatic ones get 0 and 1, the
// numbers of uPanorama and uCubeMap in kFilter. An explicit number does not move that count: after
// a single binding at 5, the next automatic one gets 1.
void DescriptorSetInfo::addBinding(VkDescriptorType type, uint32_t count, VkShaderStageFlags stages,
                                   int32_t binding) {
    const uint32_t index = binding < 0 ? uint32_t(bindings_.size()) : uint32_t(binding);
    bindings_.push_back({index, type, count, stages, nullptr});
}

// Extends bindings_ and resources_ together, so that equal positions belong together; create pairs
// them by index.
void DescriptorSetInfo::addCombinedImageSampler(VkSampler sampler, VkImageView view, VkImageLayout layout,
                                                int32_t binding, VkShaderStageFlags stages) {
    addBinding(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, stages, binding);
    resources_.push_back({sampler, view, layout});
}

// Makes the layout, allocates a set from it and writes the images into the set. A binding added
// through addBinding alone has no resource, so the counts differ and the call is refused before
// anything is created. The layout belongs to context and stays there until shutdown, even if the
// set cannot be allocated.
VkResult DescriptorSetInfo::create(vkHelper& context, VkDescriptorSetLayout& layout, VkDescriptorSet& set) {
    if (resources_.size() != bindings_.size()) return kMissing;
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = uint32_t(bindings_.size());
    info.pBindings = bindings_.data();
    if (VkResult r = context.createDecriptorSetLayout(layout, info); r != VK_SUCCESS) return r;
    if (VkResult r = context.allocateDescriptorSet(set, layout); r != VK_SUCCESS) return r;
    image_infos_.clear();
    // The list is filled completely before the loop below takes addresses in it, since later
    // growth could move the entries and leave pImageInfo dangling.
    for (const Resource& resource : resources_) image_infos_.push_back({resource.sampler, resource.view, resource.layout});
    writes_.clear();
    for (size_t b = 0; b < bindings_.size(); ++b) {
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = bindings_[b].binding;
        write.descriptorCount = bindings_[b].descriptorCount;
        write.descriptorType = bindings_[b].descriptorType;
        write.pImageInfo = &image_infos_[b];
        writes_.push_back(write);
    }
    context.updateDescriptorSets(writes_);
    return VK_SUCCESS;
}

// Sets defaults that suit a fullscreen pass. No vertex bindings are described, because
// kFullscreenVertex works from the vertex index alone, and with culling off the winding of its
// triangle does not matter.
GraphicsPipelineDesc::GraphicsPipelineDesc() {
    vertex_input_.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input_assembly_.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    input_assembly_.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    viewport_state_.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    rasterization_.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rasterization_.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization_.cullMode = VK_CULL_MODE_NONE;
    rasterization_.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rasterization_.lineWidth = 1.0f;
    multisample_.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample_.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    depth_.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth_.depthCompareOp = VK_COMPARE_OP_LESS;
    depth_.maxDepthBounds = 1.0f;
    blend_state_.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
}

// A null module is skipped without a report, leaving the pipeline without that stage. entry is
// kept as a pointer, so the string must live until the pipeline is created, and it must equal the
// name given to ShaderCompiler::compile.
void GraphicsPipelineDesc::addShaderStage(VkShaderModule module, VkShaderStageFlagBits stage, const char* entry) {
    if (module == VK_NULL_HANDLE) return;
    VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage = stage;
    info.module = module;
    info.pName = entry;
    stages_.push_back(info);
}

// Vulkan expects one blend state for each colour attachment of the subpass, so the counts of all
// calls together must match the attachments added: six faces and a lookup table need 7.
void GraphicsPipelineDesc::addColorBlendAttachment(const VkPipelineColorBlendAttachmentState& state, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) blend_.push_back(state);
}

// getInfo sets no dynamic state, so this size is fixed in the pipeline and a target of another
// size needs its own pipeline or a render area within this one.
void GraphicsPipelineDesc::setViewportExtent(VkExtent2D extent) {
    viewport_ = {0.0f, 0.0f, float(extent.width), float(extent.height), 0.0f, 1.0f};
    scissor_ = {{0, 0}, extent};
}

// Connects the parts only now, when the vectors have their final contents; an addition made later
// could move them, so call this again after one. The result points into this object, which must
// stay in place and unchanged until createPipeline has returned.
const VkGraphicsPipelineCreateInfo& GraphicsPipelineDesc::getInfo() {
    viewport_state_.viewportCount = 1;
    viewport_state_.pViewports = &viewport_;
    viewport_state_.scissorCount = 1;
    viewport_state_.pScissors = &scissor_;
    blend_state_.attachmentCount = uint32_t(blend_.size());
    blend_state_.pAttachments = blend_.data();
    info_ = VkGraphicsPipelineCreateInfo{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info_.stageCount = uint32_t(stages_.size());
    info_.pStages = stages_.data();
    info_.pVertexInputState = &vertex_input_;
    info_.pInputAssemblyState = &input_assembly_;
    info_.pViewportState = &viewport_state_;
    info_.pRasterizationState = &rasterization_;
    info_.pMultisampleState = &multisample_;
    info_.pDepthStencilState = &depth_;
    info_.pColorBlendState = &blend_state_;
    info_.layout = layout_;
    info_.renderPass = render_pass_;
    return info_;
}

// The stencil operations are set to don't-care because the attachments are used for colour only.
// With a load operation of load, initial must be the layout the image is really in, or its
// contents are not kept.
void RenderPassDesc::addAttachment(VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store,
                                   VkImageLayout initial, VkImageLayout final_layout) {
    VkAttachmentDescription a{};
    a.format = format;
    a.samples = VK_SAMPLE_COUNT_1_BIT;
    a.loadOp = load;
    a.storeOp = store;
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a.initialLayout = initial;
    a.finalLayout = final_layout;
    // Taken before the push below, the size is the index of the new attachment: 0 for the first, 1
    // for the second. The fragment output at location n writes to entry n, so outLUT at location 6
    // needs a seventh attachment. final_layout is also the layout during the subpass, so it must
    // allow colour writes.
    references_.push_back({uint32_t(attachments_.size()), final_layout});
    attachments_.push_back(a);
}

// All attachments become colour attachments of one subpass. No subpass dependencies are listed, so
// the caller has to order the pass against copies or shader reads with barriers. The result points
// into this object and must be used before the object changes or goes away.
const VkRenderPassCreateInfo& RenderPassDesc::getInfo() {
    subpass_ = VkSubpassDescription{};
    subpass_.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass_.colorAttachmentCount = uint32_t(references_.size());
    subpass_.pColorAttachments = references_.data();
    info_ = VkRenderPassCreateInfo{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info_.attachmentCount = uint32_t(attachments_.size());
    info_.pAttachments = attachments_.data();
    info_.subpassCount = 1;
    info_.pSubpasses = &subpass_;
    return info_;
}

}  // namespace IBLLib
