#pragma once
// Buffers and images with their memory from the device's sub-allocator,
// released with the object. Every image starts zeroed (colour 0, depth 0),
// whatever its memory held before, and in the layout the caller names.

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"

namespace velor_gpu {

class Buffer {
public:
    Buffer() = default;
    // Host-visible buffers are mapped (data()); others are device-local.
    Buffer(Device& device, uint64_t size, VkBufferUsageFlags usage, bool host_visible);
    ~Buffer();
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;

    VkBuffer handle() const { return buffer_; }
    uint64_t size() const { return size_; }
    void* data() const { return allocation_.mapped; }
    void write(uint64_t offset, std::span<const std::byte> bytes);

private:
    void reset();

    Device* device_ = nullptr;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    Allocation allocation_;
    uint64_t size_ = 0;
};

struct ImageDesc {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t mip_levels = 1;
    uint32_t layers = 1;  // 6 with cube set
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    bool cube = false;
    bool array = false;  // viewed as an array even with one layer
    VkImageLayout initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

    bool operator==(const ImageDesc&) const = default;
};

bool is_depth_format(VkFormat format);
// Bytes of a 4x4 block of a block-compressed format; 0 for other formats.
uint32_t block_bytes(VkFormat format);

class Image {
public:
    Image() = default;
    // Zeroed, in desc.initial_layout.
    Image(Device& device, const ImageDesc& desc);
    ~Image();
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    VkImage handle() const { return image_; }
    VkImageView view() const { return view_; }
    const ImageDesc& desc() const { return desc_; }
    VkImageAspectFlags aspect() const;

private:
    friend Image upload_new_image(Device& device, const ImageDesc& desc, std::span<const std::byte> pixels,
                                  std::span<const uint64_t> level_bytes);
    struct Undefined {};
    // Left undefined: for an upload that fills every texel at once.
    Image(Device& device, const ImageDesc& desc, Undefined);
    void reset();

    Device* device_ = nullptr;
    VkImage image_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    Allocation allocation_;
    ImageDesc desc_;
};

// One image layout transition of every mip level and layer, with full
// barriers on both sides (the renderer records few of them per frame).
void transition(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                VkImageLayout to);

// Writes tightly packed pixels of mip level 0, layer by layer, through a
// staging buffer; the image ends in VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL.
void upload_image(Device& device, const Image& image, std::span<const std::byte> pixels);
// The same for every mip level: level after level, each with all its layers;
// level_bytes[l] is the size of level l (all layers). The pixels must hold
// exactly their sum.
void upload_image_levels(Device& device, const Image& image, std::span<const std::byte> pixels,
                         std::span<const uint64_t> level_bytes);
// A new image holding the pixels of every level as upload_image_levels takes
// them, never zeroed first since the upload covers it all. Its
// desc.initial_layout must be VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL.
Image upload_new_image(Device& device, const ImageDesc& desc, std::span<const std::byte> pixels,
                       std::span<const uint64_t> level_bytes);

}  // namespace velor_gpu
