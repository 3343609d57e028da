#pragma once
// Buffers whose memory other code reads straight from the device: each one
// a dedicated, exportable allocation handed out as a POSIX file descriptor
// (VK_KHR_external_memory_fd, opaque). The descriptor closes with its last
// holder unless an importer took it over. The import side, for a second
// device of the same driver, maps the shared memory.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"
#include "velor_utils/result.hpp"

namespace velor_gpu {

inline constexpr std::string_view kExportAcquireDevice = "failed to acquire raw vulkan device: {}";
inline constexpr std::string_view kExportCreateBuffer = "failed to create vulkan buffer for descriptor: {}";
inline constexpr std::string_view kExportAllocateMemory = "failed to allocate device memory for descriptor: {}";
inline constexpr std::string_view kExportBindMemory = "failed to bind memory for descriptor: {}";
inline constexpr std::string_view kExportHandle = "failed to export memory handle for descriptor: {}";
inline constexpr std::string_view kExportEmpty = "the export holds no buffers";
inline constexpr std::string_view kImportFailed = "cannot import {} bytes of shared memory: {}";

// Where the records of closing an exported descriptor go.
inline constexpr std::string_view kExportPlatformLogTarget = "gpu_ext::platform::platform_impl";

// The kind of operating-system handle an exported buffer carries: Linux is a
// POSIX file descriptor, the only kind this layer makes; importers refuse Unsupported.
enum class Platform : uint8_t { Unsupported = 0, Windows = 1, Linux = 2 };
// The value's name: "Linux".
std::string_view debug(Platform platform);

// Closes a descriptor the exporter still owns; a negative one is no handle.
// A failed close is logged and otherwise ignored.
void close_handle(int64_t handle);

// An exported file descriptor, shared by every holder of the export.
class MemoryHandle {
public:
    explicit MemoryHandle(int fd) : fd_(fd) {}
    ~MemoryHandle();
    MemoryHandle(const MemoryHandle&) = delete;
    MemoryHandle& operator=(const MemoryHandle&) = delete;

    int64_t raw() const { return fd_; }
    // The importer owns the descriptor now: no holder closes it.
    void mark_ownership_transferred() { transferred_.store(true); }
    bool ownership_transferred() const { return transferred_.load(); }

private:
    int fd_;
    std::atomic<bool> transferred_{false};
};

// Float32 elements, channel last: (n, y, x, c) at ((n h + y) w + x) c' + c.
struct ExportBufferDescriptor {
    uint64_t size = 0;  // bytes, the requester's
    uint32_t batch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
};

struct DataShape {
    enum class Order { Nchw, Nhwc };
    Order order = Order::Nhwc;
    std::array<uint32_t, 4> dims{};  // in the order's sequence
    // The order's name with the four numbers: "Nhwc(8, 480, 640, 4)".
    std::string debug() const;
    bool operator==(const DataShape&) const = default;
};

struct ExportedBuffer {
    std::shared_ptr<MemoryHandle> handle;
    uint64_t size = 0;
    DataShape shape;
    Platform platform = Platform::Linux;

    // The record of a descriptor just exported for `entry`: a new handle owning
    // `fd`, the entry's size, its NHWC shape, a POSIX descriptor.
    static ExportedBuffer from_fd(int32_t fd, const ExportBufferDescriptor& entry);
};

// The device's side of one exported buffer: usable as copy destination and storage.
class ExportBuffer {
public:
    ExportBuffer(Device& device, VkBuffer buffer, VkDeviceMemory memory, uint64_t size)
        : device_(&device), buffer_(buffer), memory_(memory), size_(size) {}
    ~ExportBuffer();
    ExportBuffer(ExportBuffer&& other) noexcept;
    ExportBuffer& operator=(ExportBuffer&&) = delete;

    VkBuffer handle() const { return buffer_; }
    uint64_t size() const { return size_; }

private:
    Device* device_;
    VkBuffer buffer_;
    VkDeviceMemory memory_;
    uint64_t size_;
};

struct Export {
    std::vector<ExportBuffer> buffers;     // descriptor order
    std::vector<ExportedBuffer> exported;  // descriptor order

    // Copies of the records sharing their handles; fails with kExportEmpty.
    velor_utils::Result<std::vector<ExportedBuffer>> get_all_buffers() const;
};

// The step of an export that failed, in the order they run for one entry.
enum class ExportStep { AcquireDevice, CreateBuffer, AllocateMemory, BindMemory, ExportHandle };

struct ExportFailure {
    ExportStep step = ExportStep::AcquireDevice;
    size_t entry = 0;                // the failing entry's place
    std::optional<VkResult> result;  // what Vulkan returned, when it was called
    std::string detail;              // why, in words
    std::string info;                // the failed call's Vulkan structure, field by field (allocation, fd export)
    // The step's text with the detail: "failed to ... for descriptor: {detail}".
    std::string text() const;
};

// Takes each descriptor as it is exported (fd, its entry), in place of Export::exported.
using ExportRecordSink = std::function<void(int32_t fd, const ExportBufferDescriptor& entry)>;

// One buffer per entry, in order. A failing entry releases its own memory
// and buffer and every earlier entry (closing their descriptors, unless a
// sink took them), and fails with the failing step. With a sink the
// records are the sink's and Export::exported stays empty.
velor_utils::Result<Export, ExportFailure> export_buffers_by_step(Device& device,
                                                                  std::span<const ExportBufferDescriptor> entries,
                                                                  const ExportRecordSink& add_record = {});
// The same, failing with the failure's text.
velor_utils::Result<Export> export_buffers(Device& device, std::span<const ExportBufferDescriptor> entries);

// Another device's view of an exported buffer, mapped. On success the
// device owns the descriptor (mark the handle transferred).
class ImportedBuffer {
public:
    static velor_utils::Result<ImportedBuffer> import(Device& device, int fd, uint64_t size);
    ~ImportedBuffer();
    ImportedBuffer(ImportedBuffer&& other) noexcept;
    ImportedBuffer& operator=(ImportedBuffer&&) = delete;

    std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(mapped_), size_}; }

private:
    ImportedBuffer(Device& device, VkBuffer buffer, VkDeviceMemory memory, void* mapped, uint64_t size)
        : device_(&device), buffer_(buffer), memory_(memory), mapped_(mapped), size_(size) {}

    Device* device_;
    VkBuffer buffer_;
    VkDeviceMemory memory_;
    void* mapped_;
    uint64_t size_;
};

}  // namespace velor_gpu
