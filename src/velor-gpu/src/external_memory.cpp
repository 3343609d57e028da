/*
 * Passes GPU buffers across API or process borders as opaque file descriptors. Exporting makes a
 * buffer with dedicated device-local memory for each entry and fetches a descriptor for that
 * memory; importing turns such a descriptor back into a bound and mapped buffer. Both sides use
 * create_external_buffer and allocate, which keeps usage and handle type the same. The buffer
 * wrappers keep a pointer to their Device, so it must outlive them. Descriptors are owned
 * separately, by a MemoryHandle or by the caller's sink.
 */
#include "velor_gpu/external_memory.hpp"
#include "velor_gpu/allocator.hpp"
#include "velor_log/log.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

namespace velor_gpu {
namespace {

// The same type has to be named when the buffer is created, when its memory is allocated, when the
// descriptor is fetched and when it is imported.
constexpr VkExternalMemoryHandleTypeFlagBits kHandleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
// Usage can affect a buffer's memory requirements, so the importer creates its buffer with these
// same flags.
constexpr VkBufferUsageFlags kExportUsage =
    VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

// A failed Vulkan step: its result when Vulkan was called, and why in words.
struct VulkanError {
    std::optional<VkResult> result;
    std::string detail;
    std::string info = {};  // the call's structure, for the failure's record
};

VulkanError vulkan_error(VkResult result, std::string info = {}) {
    return {result, std::string(result_text(result)), std::move(info)};
}

// Must be called while the structure is still in scope. pNext is printed as an address, so the
// text can differ between runs.
std::string dump(const VkMemoryAllocateInfo& info) {
    return fmt::format(
        "VkMemoryAllocateInfo {{ sType: VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO ({}), pNext: {}, allocationSize: {}, "
        "memoryTypeIndex: {} }}",
        static_cast<int32_t>(info.sType), fmt::ptr(info.pNext), info.allocationSize, info.memoryTypeIndex);
}

std::string dump(const VkMemoryGetFdInfoKHR& info) {
    return fmt::format(
        "VkMemoryGetFdInfoKHR {{ sType: VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR ({}), pNext: {}, memory: {}, "
        "handleType: {} }}",
        static_cast<int32_t>(info.sType), fmt::ptr(info.pNext), fmt::ptr(info.memory),
        static_cast<uint32_t>(info.handleType));
}

velor_utils::Result<VkBuffer, VulkanError> create_external_buffer(VkDevice device, uint64_t size) {
    // Vulkan does not allow buffers of size 0, so this is refused before any call and carries no
    // VkResult.
    if (size == 0) return velor_utils::error(VulkanError{std::nullopt, "a buffer of 0 bytes"});
    VkExternalMemoryBufferCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO};
    external.handleTypes = kHandleType;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Declares at creation that the buffer will be bound to shareable memory; Vulkan requires this
    // before such a binding.
    info.pNext = &external;
    info.size = size;
    info.usage = kExportUsage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (VkResult result = vkCreateBuffer(device, &info, nullptr, &buffer); result != VK_SUCCESS) {
        return velor_utils::error(vulkan_error(result));
    }
    return buffer;
}

// Bit i of allowed stands for memory type i, so 0b101 admits types 0 and 2. An empty result means
// that no admitted type has the wanted properties.
std::optional<uint32_t> memory_type(VkPhysicalDevice physical, uint32_t allowed, VkMemoryPropertyFlags wanted) {
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(physical, &properties);
    return find_memory_type(properties, allowed, wanted);
}

// Dedicated, as opaque file descriptors want it.
velor_utils::Result<VkDeviceMemory, VulkanError> allocate(VkDevice device, VkBuffer buffer, uint32_t type,
                                                          uint64_t size, const void* next) {
    VkMemoryDedicatedAllocateInfo dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    // Puts the caller's export or import structure at the end of the chain: allocate info, then
    // dedicated info, then next.
    dedicated.pNext = next;
    dedicated.buffer = buffer;
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.pNext = &dedicated;
    // Has to be the size from the memory requirements, which may be larger than the buffer: 1000
    // bytes may need 1024.
    info.allocationSize = size;
    info.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (VkResult result = vkAllocateMemory(device, &info, nullptr, &memory); result != VK_SUCCESS) {
        return velor_utils::error(vulkan_error(result, dump(info)));
    }
    return memory;
}

}  // namespace

std::string_view debug(Platform platform) {
    switch (platform) {
        case Platform::Unsupported:
            return "Unsupported";
        case Platform::Windows:
            return "Windows";
        case Platform::Linux:
            return "Linux";
    }
    return "Unsupported";
}

void close_handle(int64_t handle) {
    // Negative values stand for no descriptor, as with the -1 that marks an unset one.
    if (handle < 0) return;
    if (const int closed = ::close(static_cast<int>(handle)); closed != 0) {
        velor_log::error(kExportPlatformLogTarget, "close failed on linux: {}", closed);
    }
}

std::string DataShape::debug() const {
    return fmt::format("{}({}, {}, {}, {})", order == Order::Nchw ? "Nchw" : "Nhwc", dims[0], dims[1], dims[2],
                       dims[3]);
}

// Hands the descriptor to a shared MemoryHandle, so it is closed when the last copy of the result
// goes, unless it was transferred. The four dimensions are stored in the order batch, height,
// width, channels.
ExportedBuffer ExportedBuffer::from_fd(int32_t fd, const ExportBufferDescriptor& entry) {
    return {std::make_shared<MemoryHandle>(fd), entry.size,
            DataShape{DataShape::Order::Nhwc, {entry.batch, entry.height, entry.width, entry.channels}},
            Platform::Linux};
}

MemoryHandle::~MemoryHandle() {
    // Once transferred_ is set, closing belongs to whoever took the descriptor; closing it here
    // too could hit an unrelated file that has reused the number.
    if (!transferred_.load()) close_handle(fd_);
}

ExportBuffer::~ExportBuffer() {
    // A null device marks an object that was moved from and owns nothing.
    if (device_ == nullptr) return;
    if (buffer_ != VK_NULL_HANDLE) vkDestroyBuffer(device_->handle(), buffer_, nullptr);
    if (memory_ != VK_NULL_HANDLE) vkFreeMemory(device_->handle(), memory_, nullptr);
}

ExportBuffer::ExportBuffer(ExportBuffer&& other) noexcept
    : device_(std::exchange(other.device_, nullptr)),
      buffer_(std::exchange(other.buffer_, VK_NULL_HANDLE)),
      memory_(std::exchange(other.memory_, VK_NULL_HANDLE)),
      size_(other.size_) {}

// Returns copies that share their descriptors with this Export through MemoryHandle. The list is
// also empty, and so an error, when the buffers were exported with a record sink.
velor_utils::Result<std::vector<ExportedBuffer>> Export::get_all_buffers() const {
    if (exported.empty()) return velor_utils::error(std::string(kExportEmpty));
    return exported;
}

std::string ExportFailure::text() const {
    // Indexed by the step's numeric value, so the order here must match the enumerators of
    // ExportStep.
    static constexpr std::string_view kTexts[] = {kExportAcquireDevice, kExportCreateBuffer, kExportAllocateMemory,
                                                  kExportBindMemory, kExportHandle};
    return fmt::format(fmt::runtime(kTexts[static_cast<size_t>(step)]), detail);
}

// Works through the entries in order and stops at the first failure, reporting the step, the
// entry's index and the reason. Failures before the loop carry index 0. An empty list of entries
// succeeds with an empty Export.
velor_utils::Result<Export, ExportFailure> export_buffers_by_step(Device& device,
                                                                  std::span<const ExportBufferDescriptor> entries,
                                                                  const ExportRecordSink& add_record) {
    const auto fail = [](ExportStep step, size_t entry, VulkanError why) {
        return velor_utils::error(
            ExportFailure{step, entry, why.result, std::move(why.detail), std::move(why.info)});
    };
    if (!device.external_memory()) {
        return fail(ExportStep::AcquireDevice, 0,
                    {std::nullopt, "the device was made without " VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME});
    }
    const VkDevice d = device.handle();
    // An extension function, so it is looked up on the device; null means it cannot be called.
    const auto get_fd = reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(d, "vkGetMemoryFdKHR"));
    if (get_fd == nullptr) return fail(ExportStep::AcquireDevice, 0, {std::nullopt, "vkGetMemoryFdKHR is missing"});
    // Dropping a partial export releases every earlier entry and closes its descriptor.
    Export result;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExportBufferDescriptor& entry = entries[i];
        auto buffer = create_external_buffer(d, entry.size);
        if (!buffer) return fail(ExportStep::CreateBuffer, i, buffer.error());
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(d, *buffer, &requirements);
        const auto type =
            memory_type(device.physical(), requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        VkExportMemoryAllocateInfo export_info{VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO};
        export_info.handleTypes = kHandleType;
        // A missing memory type is turned into the same error type as a failed allocation, so one
        // branch below handles both.
        auto memory = type ? allocate(d, *buffer, *type, requirements.size, &export_info)
                           : velor_utils::Result<VkDeviceMemory, VulkanError>(
                                 velor_utils::error(VulkanError{std::nullopt, "no device-local memory type"}));
        // Until emplace_back takes them, the buffer and its memory have no owner, so each failure
        // path has to free by hand what exists at that point.
        if (!memory) {
            vkDestroyBuffer(d, *buffer, nullptr);
            return fail(ExportStep::AllocateMemory, i, memory.error());
        }
        if (VkResult bound = vkBindBufferMemory(d, *buffer, *memory, 0); bound != VK_SUCCESS) {
            vkFreeMemory(d, *memory, nullptr);
            vkDestroyBuffer(d, *buffer, nullptr);
            return fail(ExportStep::BindMemory, i, vulkan_error(bound));
        }
        VkMemoryGetFdInfoKHR fd_info{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR};
        fd_info.memory = *memory;
        fd_info.handleType = kHandleType;
        int fd = -1;
        // Each successful call yields a new descriptor that the application owns and has to close.
        if (VkResult exported = get_fd(d, &fd_info, &fd); exported != VK_SUCCESS) {
            vkFreeMemory(d, *memory, nullptr);
            vkDestroyBuffer(d, *buffer, nullptr);
            return fail(ExportStep::ExportHandle, i, vulkan_error(exported, dump(fd_info)));
        }
        result.buffers.emplace_back(device, *buffer, *memory, entry.size);
        if (add_record) {
            // With a sink no MemoryHandle is made, so the descriptor is the sink's to close.
            add_record(fd, entry);
        } else {
            result.exported.push_back(ExportedBuffer::from_fd(fd, entry));
        }
    }
    return result;
}

velor_utils::Result<Export> export_buffers(Device& device, std::span<const ExportBufferDescriptor> entries) {
    auto exported = export_buffers_by_step(device, entries);
    if (!exported) return velor_utils::error(exported.error().text());
    // Moved because the Export holds ExportBuffer objects, which can be moved but not copied.
    return std::move(*exported);
}

// A successful allocation hands fd over to Vulkan, and the caller must not use or close it
// afterwards. When an error is returned the import has not happened, so fd still belongs to the
// caller.
velor_utils::Result<ImportedBuffer> ImportedBuffer::import(Device& device, int fd, uint64_t size) {
    const auto fail = [&](const std::string& why) {
        return velor_utils::error(fmt::format(fmt::runtime(kImportFailed), size, why));
    };
    if (!device.external_memory()) return fail("the device was made without " VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);
    const VkDevice d = device.handle();
    // A buffer like the exporter's gives the allocation's size and types.
    auto buffer = create_external_buffer(d, size);
    if (!buffer) return fail(buffer.error().detail);
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(d, *buffer, &requirements);
    // Unlike the exporter, this asks for memory that is host-visible as well, because the buffer
    // is mapped below.
    const auto type = memory_type(device.physical(), requirements.memoryTypeBits,
                                  VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    if (!type) {
        vkDestroyBuffer(d, *buffer, nullptr);
        return fail("no device-local memory the host can map");
    }
    VkImportMemoryFdInfoKHR import_info{VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR};
    import_info.handleType = kHandleType;
    import_info.fd = fd;
    auto memory = allocate(d, *buffer, *type, requirements.size, &import_info);
    if (!memory) {
        vkDestroyBuffer(d, *buffer, nullptr);
        return fail(memory.error().detail);
    }
    // From here on the descriptor has been consumed, and a failure to bind or map is fatal instead
    // of being returned.
    check(vkBindBufferMemory(d, *buffer, *memory, 0), "vkBindBufferMemory");
    void* mapped = nullptr;
    check(vkMapMemory(d, *memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    return ImportedBuffer(device, *buffer, *memory, mapped, size);
}

ImportedBuffer::~ImportedBuffer() {
    if (device_ == nullptr) return;
    if (buffer_ != VK_NULL_HANDLE) vkDestroyBuffer(device_->handle(), buffer_, nullptr);
    // Freeing the memory also ends its mapping, so no separate unmap is needed.
    if (memory_ != VK_NULL_HANDLE) vkFreeMemory(device_->handle(), memory_, nullptr);
}

// Clears the source's handles so that only one object frees them. The mapping belongs to the
// memory, so the copied pointer stays valid for the new owner.
ImportedBuffer::ImportedBuffer(ImportedBuffer&& other) noexcept
    : device_(std::exchange(other.device_, nullptr)),
      buffer_(std::exchange(other.buffer_, VK_NULL_HANDLE)),
      memory_(std::exchange(other.memory_, VK_NULL_HANDLE)),
      mapped_(other.mapped_),
      size_(other.size_) {}

}  // namespace velor_gpu
