/*
 * Sets up a Vulkan 1.3 instance, one device with a single graphics and compute queue, and the
 * helpers tied to them, then runs one-off command buffers on that queue. Device::create fills a
 * Device step by step and returns an error when the machine lacks something; the destructor then
 * releases whatever part exists. Calls that go through check are fatal instead. All submissions
 * made here share one command pool and one fence, so they must not overlap.
 */
#include "velor_gpu/device.hpp"

#include <fmt/format.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "velor_gpu/driver_pin.hpp"
#include "velor_gpu/time_spans.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_gpu {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

bool has_layer(const char* name) {
    // Enumeration takes two calls, one with a null array for the count and one to fill it. With no
    // layers the loop is skipped and the answer is false.
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0) return true;
    }
    return false;
}

bool has_instance_extension(const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

struct QueueFamily {
    uint32_t index;
    // How many bits of a timestamp written on this family carry a value; 0 means the family has no
    // timestamps.
    uint32_t timestamp_valid_bits;
};

// The first queue family that offers both graphics and compute.
std::optional<QueueFamily> graphics_queue_family(VkPhysicalDevice physical) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    constexpr VkQueueFlags kNeeded = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    for (uint32_t i = 0; i < count; ++i) {
        // Both bits must be in the same family. A compute-only family leaves just the compute bit
        // after the mask, which differs from kNeeded.
        if ((families[i].queueFlags & kNeeded) == kNeeded) return QueueFamily{i, families[i].timestampValidBits};
    }
    return std::nullopt;
}

}  // namespace

// The views point at string literals and so stay valid for good. Codes without a case of their
// own, including positive ones such as VK_TIMEOUT, read as "error".
std::string_view result_text(VkResult result) {
    switch (result) {
        case VK_SUCCESS: return "success";
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
        case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
        case VK_ERROR_DEVICE_LOST: return "device lost";
        case VK_ERROR_LAYER_NOT_PRESENT: return "layer not present";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
        case VK_ERROR_FORMAT_NOT_SUPPORTED: return "format not supported";
        default: return "error";
    }
}

// Everything but VK_SUCCESS is fatal, including positive codes that are not errors, such as
// VK_INCOMPLETE. Calls whose failure should reach the caller have to test the result themselves,
// as create does.
void check(VkResult result, std::string_view call) {
    if (result != VK_SUCCESS) velor_utils::fatal(fmt::format(fmt::runtime(kVulkanCallFailed), call, result_text(result)));
}

velor_utils::Result<std::unique_ptr<Device>> Device::create(const DeviceOptions& options) {
    const auto refuse = [](std::string what) {
        return velor_utils::error(fmt::format(fmt::runtime(kNoVulkanDevice), what));
    };
    // Comes before the first Vulkan call, since the module it loads has to outlive every instance.
    pin_software_driver();

    uint32_t loader_version = 0;
    if (vkEnumerateInstanceVersion(&loader_version) != VK_SUCCESS || loader_version < VK_API_VERSION_1_3) {
        return refuse("the Vulkan loader does not offer version 1.3");
    }
    // From here on an early return destroys a half-built Device, which works because the
    // destructor tests each handle for null first.
    std::unique_ptr<Device> device(new Device());

    VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    application.pApplicationName = options.application_name.c_str();
    application.pEngineName = "velorin";
    application.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &application;
    // Validation that is asked for but not installed is left out without an error.
    const bool validation = options.validation && has_layer(kValidationLayer);
    if (validation) {
        instance_info.enabledLayerCount = 1;
        instance_info.ppEnabledLayerNames = &kValidationLayer;
    }
    const char* const debug_utils = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    // Remembered for later: the label functions may be looked up only if the instance was created
    // with this extension.
    const bool labels = has_instance_extension(debug_utils);
    if (labels) {
        instance_info.enabledExtensionCount = 1;
        instance_info.ppEnabledExtensionNames = &debug_utils;
    }
    if (VkResult result = vkCreateInstance(&instance_info, nullptr, &device->instance_); result != VK_SUCCESS) {
        // A failed call leaves no usable handle, so it is set to null to make the destructor skip
        // it.
        device->instance_ = VK_NULL_HANDLE;
        return refuse(fmt::format("vkCreateInstance failed: {}", result_text(result)));
    }

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(device->instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(device->instance_, &count, physicals.data());
    std::vector<std::string> seen;
    uint32_t timestamp_valid_bits = 0;
    // The first device that qualifies wins, in the order the loader lists them; there is no
    // ranking. The names gathered on the way serve the message if none does.
    for (VkPhysicalDevice physical : physicals) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(physical, &properties);
        seen.emplace_back(properties.deviceName);
        const auto family = graphics_queue_family(physical);
        // The loader's version says nothing about the device's, so each device is tested for 1.3
        // as well.
        if (properties.apiVersion < VK_API_VERSION_1_3 || !family) continue;
        device->physical_ = physical;
        device->properties_ = properties;
        device->queue_family_ = family->index;
        timestamp_valid_bits = family->timestamp_valid_bits;
        break;
    }
    if (device->physical_ == VK_NULL_HANDLE) {
        return refuse(seen.empty() ? std::string("no physical device")
                                   : fmt::format("none of {} offers Vulkan 1.3 with a graphics queue",
                                                 fmt::join(seen, ", ")));
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = device->queue_family_;
    queue_info.queueCount = 1;
    // The pointer must stay valid until vkCreateDevice, which is why priority is a named local.
    queue_info.pQueuePriorities = &priority;
    // The feature structures form a chain from features through features12 to features13, hung on
    // device_info.pNext. The ones set to VK_TRUE without asking are mandatory for a device that
    // supports Vulkan 1.3.
    VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // Lets PipelineCache build pipelines from attachment formats alone, without a render pass.
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    // SPIR-V 1.6 compute shaders declare their workgroup size with LocalSizeId.
    features13.maintenance4 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    features12.timelineSemaphore = VK_TRUE;
    features12.pNext = &features13;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &features12;
    // Weighted blended transparency blends its two targets with different equations.
    VkPhysicalDeviceFeatures offered_features{};
    vkGetPhysicalDeviceFeatures(device->physical_, &offered_features);
    // Copied from what the device offers, because asking for a feature it lacks would make
    // vkCreateDevice fail.
    features.features.independentBlend = offered_features.independentBlend;
    // Coloured transmission scales what lies behind by the fragment's second colour.
    features.features.dualSrcBlend = offered_features.dualSrcBlend;
    // Kept so that callers can find out whether a blend that reads a second fragment colour may be
    // used.
    device->dual_source_blend_ = offered_features.dualSrcBlend == VK_TRUE;
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.pNext = &features;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    const char* const external_extension = VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME;
    // The extension is enabled only on request, and its absence is then an error rather than a
    // silent fallback.
    if (options.external_memory) {
        uint32_t extension_count = 0;
        vkEnumerateDeviceExtensionProperties(device->physical_, nullptr, &extension_count, nullptr);
        std::vector<VkExtensionProperties> extensions(extension_count);
        vkEnumerateDeviceExtensionProperties(device->physical_, nullptr, &extension_count, extensions.data());
        const bool offered = std::any_of(extensions.begin(), extensions.end(), [&](const VkExtensionProperties& e) {
            // Wrapping one side in a string_view compares the text; two plain char pointers would
            // compare addresses.
            return std::string_view(e.extensionName) == external_extension;
        });
        if (!offered) {
            return refuse(fmt::format("{} does not offer {}", device->properties_.deviceName, external_extension));
        }
        device_info.enabledExtensionCount = 1;
        device_info.ppEnabledExtensionNames = &external_extension;
        // The export and import functions read this flag and refuse to work when it is false.
        device->external_memory_ = true;
    }
    if (VkResult result = vkCreateDevice(device->physical_, &device_info, nullptr, &device->device_);
        result != VK_SUCCESS) {
        device->device_ = VK_NULL_HANDLE;
        return refuse(fmt::format("vkCreateDevice on {} failed: {}", device->properties_.deviceName,
                                  result_text(result)));
    }
    // The queue belongs to the device and is never destroyed on its own.
    vkGetDeviceQueue(device->device_, device->queue_family_, 0, &device->queue_);
    if (labels) {
        // Extension functions are not necessarily exported by the loader, so they are fetched by
        // name. Without the extension this is skipped, and LabelScope checks for that.
        device->labels_.begin = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(device->instance_, "vkCmdBeginDebugUtilsLabelEXT"));
        device->labels_.end = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(device->instance_, "vkCmdEndDebugUtilsLabelEXT"));
    }
    // timestampPeriod is the number of nanoseconds per tick: at 2.5, a difference of 400 ticks is
    // 1000 ns.
    device->time_spans_ = std::make_unique<TimeSpans>(device->device_, timestamp_valid_bits,
                                                      device->properties_.limits.timestampPeriod);

    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Suits submit_and_wait, which allocates a command buffer, uses it once and frees it.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT | VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = device->queue_family_;
    check(vkCreateCommandPool(device->device_, &pool_info, nullptr, &device->command_pool_), "vkCreateCommandPool");
    // Created unsignalled, the state vkQueueSubmit requires of its fence.
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    check(vkCreateFence(device->device_, &fence_info, nullptr, &device->fence_), "vkCreateFence");
    device->allocator_ = std::make_unique<Allocator>(device->physical_, device->device_);
    return device;
}

// Tears down in reverse order of dependency: wait for the GPU, then objects made from the device,
// then the device, then the instance. It must also cope with a Device that create gave up on
// halfway.
Device::~Device() {
    if (device_ != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device_);
        // Reset by hand because members are destroyed only after this body, when the device they
        // depend on would already be gone.
        time_spans_.reset();
        allocator_.reset();
        if (fence_ != VK_NULL_HANDLE) vkDestroyFence(device_, fence_, nullptr);
        if (command_pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device_, command_pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

// Records commands through the callback, submits them and blocks until the GPU has finished. The
// callback gets a buffer that is already begun and must leave ending it to this method. Two
// threads must not call this at once, since the pool, the queue and the fence are shared without a
// lock.
void Device::submit_and_wait(const std::function<void(VkCommandBuffer)>& record) {
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = command_pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(device_, &info, &commands), "vkAllocateCommandBuffers");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
    record(commands);
    check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    check(vkQueueSubmit(queue_, 1, &submit, fence_), "vkQueueSubmit");
    check(vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    // Waiting leaves the fence signalled, and the next submission needs it unsignalled.
    check(vkResetFences(device_, 1, &fence_), "vkResetFences");
    vkFreeCommandBuffers(device_, command_pool_, 1, &commands);
    // Runs after the fence wait, when the GPU has finished everything these commands wrote.
    time_spans_->collect();
}

}  // namespace velor_gpu
