/*
 * Owns GPU buffers and images together with their sub-allocated memory, and fills images through
 * temporary host-visible buffers. Construction creates the Vulkan object, asks for its memory
 * requirements, allocates and binds; reset() undoes this, and device_ being null marks an object
 * that owns nothing. Images are either zeroed at construction or, through the Undefined
 * constructor, left for an upload that overwrites them completely. Zeroing and uploads run through
 * submit_and_wait, and they rely on the caller knowing the layout the image is in, since no
 * current layout is tracked.
 */
#include "velor_gpu/resources.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "velor_utils/fatal.hpp"

namespace velor_gpu {

Buffer::Buffer(Device& device, uint64_t size, VkBufferUsageFlags usage, bool host_visible)
    : device_(&device), size_(size) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    check(vkCreateBuffer(device.handle(), &info, nullptr, &buffer_), "vkCreateBuffer");
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device.handle(), buffer_, &requirements);
    // Coherent memory makes CPU writes visible to the device without explicit flushes, so write()
    // is a plain memcpy.
    const VkMemoryPropertyFlags flags = host_visible
                                            ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                            : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    allocation_ = device.allocator().allocate(requirements, flags);
    check(vkBindBufferMemory(device.handle(), buffer_, allocation_.memory, allocation_.offset), "vkBindBufferMemory");
}

Buffer::~Buffer() { reset(); }

// Clearing the source's device_ turns its later reset() into a no-op, so the handle and the memory
// are given back once.
Buffer::Buffer(Buffer&& other) noexcept
    : device_(std::exchange(other.device_, nullptr)),
      buffer_(std::exchange(other.buffer_, VK_NULL_HANDLE)),
      allocation_(std::exchange(other.allocation_, Allocation{})),
      size_(std::exchange(other.size_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    // Without this test a self-move would destroy the buffer before taking its handle.
    if (this != &other) {
        reset();
        device_ = std::exchange(other.device_, nullptr);
        buffer_ = std::exchange(other.buffer_, VK_NULL_HANDLE);
        allocation_ = std::exchange(other.allocation_, Allocation{});
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// Gives back the handle before the memory it is bound to. Calling it again does nothing, because
// device_ is cleared at the end.
void Buffer::reset() {
    if (device_ == nullptr) return;
    if (buffer_ != VK_NULL_HANDLE) vkDestroyBuffer(device_->handle(), buffer_, nullptr);
    device_->allocator().release(allocation_);
    buffer_ = VK_NULL_HANDLE;
    device_ = nullptr;
}

void Buffer::write(uint64_t offset, std::span<const std::byte> bytes) {
    if (allocation_.mapped == nullptr) velor_utils::fatal("buffer write: the buffer is not host-visible");
    // The size is compared with the space left rather than adding offset and size, which could
    // wrap around. With size_ 100, an offset of 90 and 20 bytes, 20 > 10 is rejected.
    if (offset > size_ || bytes.size() > size_ - offset) velor_utils::fatal("buffer write: range out of the buffer");
    // An empty span may carry a null pointer, which memcpy must not receive even for zero bytes.
    if (!bytes.empty()) std::memcpy(static_cast<char*>(allocation_.mapped) + offset, bytes.data(), bytes.size());
}

bool is_depth_format(VkFormat format) {
    return format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// Bytes in one 4x4 block of a BC format. Zero stands for every other format, and the zeroing
// constructor of Image uses it to choose a clear instead of a buffer copy.
uint32_t block_bytes(VkFormat format) {
    switch (format) {
        case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
        case VK_FORMAT_BC1_RGB_SRGB_BLOCK:
        case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
        case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
        case VK_FORMAT_BC4_UNORM_BLOCK:
        case VK_FORMAT_BC4_SNORM_BLOCK:
            return 8;
        case VK_FORMAT_BC2_UNORM_BLOCK:
        case VK_FORMAT_BC2_SRGB_BLOCK:
        case VK_FORMAT_BC3_UNORM_BLOCK:
        case VK_FORMAT_BC3_SRGB_BLOCK:
        case VK_FORMAT_BC5_UNORM_BLOCK:
        case VK_FORMAT_BC5_SNORM_BLOCK:
        case VK_FORMAT_BC6H_UFLOAT_BLOCK:
        case VK_FORMAT_BC6H_SFLOAT_BLOCK:
        case VK_FORMAT_BC7_UNORM_BLOCK:
        case VK_FORMAT_BC7_SRGB_BLOCK:
            return 16;
        default:
            return 0;
    }
}

VkImageAspectFlags Image::aspect() const {
    // Formats that also hold stencil report the depth aspect alone, so views, clears and copies
    // built from this leave stencil out.
    return is_depth_format(desc_.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Full barrier: it waits for all earlier commands and blocks all later ones, so callers need not
// name the stages involved. Passing UNDEFINED as the old layout lets the driver discard the
// contents, so do that only when everything will be overwritten.
void transition(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                VkImageLayout to) {
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // Covers every mip level and layer, so the whole image must be in the one layout given as the
    // old one.
    barrier.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commands, &dependency);
}

// Creates the image, memory and view but records no commands. The image stays in the UNDEFINED
// layout with undefined contents until the caller transitions and fills it.
Image::Image(Device& device, const ImageDesc& desc, Undefined) : device_(&device), desc_(desc) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.flags = desc.cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = desc.format;
    info.extent = {desc.width, desc.height, 1};
    info.mipLevels = desc.mip_levels;
    info.arrayLayers = desc.layers;
    info.samples = desc.samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Zeroing at creation clears the image, which needs the transfer usage.
    info.usage = desc.usage | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    check(vkCreateImage(device.handle(), &info, nullptr, &image_), "vkCreateImage");
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device.handle(), image_, &requirements);
    allocation_ = device.allocator().allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    check(vkBindImageMemory(device.handle(), image_, allocation_.memory, allocation_.offset), "vkBindImageMemory");

    VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view_info.image = image_;
    // The cube flag wins over the layer count, and a cube view needs exactly six layers. The array
    // flag matters for a single layer: layers 1 with array set gives a 2D_ARRAY view, which
    // shaders declaring an array texture require.
    view_info.viewType = desc.cube ? VK_IMAGE_VIEW_TYPE_CUBE
                                   : (desc.layers > 1 || desc.array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D);
    view_info.format = desc.format;
    view_info.subresourceRange = {aspect(), 0, desc.mip_levels, 0, desc.layers};
    check(vkCreateImageView(device.handle(), &view_info, nullptr, &view_), "vkCreateImageView");
}

// Builds on the Undefined constructor, then zeroes every level and layer and leaves the image in
// desc.initial_layout. It blocks until the GPU has finished.
Image::Image(Device& device, const ImageDesc& desc) : Image(device, desc, Undefined{}) {
    // Memory from the sub-allocator may hold what an earlier resource left.
    // Compressed images cannot be cleared: they are zeroed from a buffer of zeros.
    const VkImageAspectFlags image_aspect = aspect();
    const VkImageSubresourceRange range{image_aspect, 0, desc.mip_levels, 0, desc.layers};
    const uint32_t block = block_bytes(desc.format);
    std::vector<VkBufferImageCopy> zero_copies;
    uint64_t zero_bytes = 0;
    // Runs for block-compressed formats only; for others block is 0 and no copies are built.
    for (uint32_t level = 0; block != 0 && level < desc.mip_levels; ++level) {
        const uint32_t w = std::max(desc.width >> level, 1u);
        const uint32_t h = std::max(desc.height >> level, 1u);
        // The buffer offset stays 0 for each level: all copies read the same zeros, so the buffer
        // needs to be only as large as the biggest level.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {image_aspect, level, 0, desc.layers};
        copy.imageExtent = {w, h, 1};
        zero_copies.push_back(copy);
        // Partial blocks count as whole ones. A 10x10 single-layer image with 16-byte blocks needs
        // 3 * 3 * 16 = 144 bytes at level 0 and 2 * 2 * 16 = 64 at level 1, so the buffer gets
        // 144.
        zero_bytes = std::max<uint64_t>(zero_bytes, uint64_t{(w + 3) / 4} * ((h + 3) / 4) * block * desc.layers);
    }
    Buffer zeros;
    if (block != 0) {
        zeros = Buffer(device, zero_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
        std::memset(zeros.data(), 0, zero_bytes);
    }
    // Waiting matters here: zeros is destroyed when the constructor returns, and the copy must
    // have finished reading it by then.
    device.submit_and_wait([&](VkCommandBuffer commands) {
        transition(commands, image_, image_aspect, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        if (block != 0) {
            vkCmdCopyBufferToImage(commands, zeros.handle(), image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   static_cast<uint32_t>(zero_copies.size()), zero_copies.data());
        } else if (image_aspect == VK_IMAGE_ASPECT_DEPTH_BIT) {
            const VkClearDepthStencilValue zero{0.0f, 0};
            vkCmdClearDepthStencilImage(commands, image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        } else {
            const VkClearColorValue zero{};
            vkCmdClearColorImage(commands, image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        }
        // No second barrier is needed when the image is to stay in the transfer layout. Otherwise
        // initial_layout must be one a barrier can move into, which UNDEFINED is not.
        if (desc.initial_layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
            transition(commands, image_, image_aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, desc.initial_layout);
        }
    });
}

Image::~Image() { reset(); }

Image::Image(Image&& other) noexcept
    : device_(std::exchange(other.device_, nullptr)),
      image_(std::exchange(other.image_, VK_NULL_HANDLE)),
      view_(std::exchange(other.view_, VK_NULL_HANDLE)),
      allocation_(std::exchange(other.allocation_, Allocation{})),
      desc_(other.desc_) {}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        reset();
        device_ = std::exchange(other.device_, nullptr);
        image_ = std::exchange(other.image_, VK_NULL_HANDLE);
        view_ = std::exchange(other.view_, VK_NULL_HANDLE);
        allocation_ = std::exchange(other.allocation_, Allocation{});
        desc_ = other.desc_;
    }
    return *this;
}

// The view goes before the image it refers to, and the image before its memory.
void Image::reset() {
    if (device_ == nullptr) return;
    if (view_ != VK_NULL_HANDLE) vkDestroyImageView(device_->handle(), view_, nullptr);
    if (image_ != VK_NULL_HANDLE) vkDestroyImage(device_->handle(), image_, nullptr);
    device_->allocator().release(allocation_);
    device_ = nullptr;
}

namespace {

// Uploads all levels from pixels, which holds them back to back from level 0, each with all its
// layers. The image must be in the layout given by from, and it ends in the shader-read layout.
void upload_levels_from(Device& device, const Image& image, VkImageLayout from, std::span<const std::byte> pixels,
                        std::span<const uint64_t> level_bytes) {
    const ImageDesc& desc = image.desc();
    if (level_bytes.size() != desc.mip_levels) velor_utils::fatal("image upload: one size per mip level is required");
    std::vector<VkBufferImageCopy> copies;
    uint64_t offset = 0;
    for (uint32_t level = 0; level < desc.mip_levels; ++level) {
        const uint32_t w = std::max(desc.width >> level, 1u);
        const uint32_t h = std::max(desc.height >> level, 1u);
        VkBufferImageCopy copy{};
        // Each level starts where the previous one ended: sizes 64, 16 and 4 give offsets 0, 64
        // and 80, and pixels must then hold exactly 84 bytes.
        copy.bufferOffset = offset;
        copy.imageSubresource = {image.aspect(), level, 0, desc.layers};
        copy.imageExtent = {w, h, 1};
        copies.push_back(copy);
        // Checked before the offset grows, so the sum cannot wrap and the subtraction cannot go
        // below zero. With 80 bytes of pixels and the sizes 64, 16 and 4, the last level fails
        // because 4 > 80 - 80.
        if (level_bytes[level] > pixels.size() - std::min<uint64_t>(offset, pixels.size())) {
            velor_utils::fatal("image upload: the pixels do not fill every level");
        }
        offset += level_bytes[level];
    }
    // Catches leftover bytes after the last level.
    if (offset != pixels.size()) velor_utils::fatal("image upload: the pixels do not fill every level");
    Buffer staging(device, pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    staging.write(0, pixels);
    device.submit_and_wait([&](VkCommandBuffer commands) {
        transition(commands, image.handle(), image.aspect(), from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        vkCmdCopyBufferToImage(commands, staging.handle(), image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               static_cast<uint32_t>(copies.size()), copies.data());
        transition(commands, image.handle(), image.aspect(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
}

}  // namespace

// The image must be in its description's initial_layout on entry, because that is taken as the old
// layout.
void upload_image_levels(Device& device, const Image& image, std::span<const std::byte> pixels,
                         std::span<const uint64_t> level_bytes) {
    upload_levels_from(device, image, image.desc().initial_layout, pixels, level_bytes);
}

Image upload_new_image(Device& device, const ImageDesc& desc, std::span<const std::byte> pixels,
                       std::span<const uint64_t> level_bytes) {
    // The upload always ends in this layout, so requiring it keeps desc().initial_layout true for
    // the returned image and for later uploads that start from it.
    if (desc.initial_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        velor_utils::fatal("image upload: a new image ends in the shader-read layout");
    }
    // Zeroing would be wasted, since the upload writes every level and layer. For the same reason
    // the upload may start from UNDEFINED.
    Image image(device, desc, Image::Undefined{});
    upload_levels_from(device, image, VK_IMAGE_LAYOUT_UNDEFINED, pixels, level_bytes);
    return image;
}

// Fills level 0 only, in all layers; other levels keep their contents but change layout with it.
// The size of pixels is not compared with the image, so the caller must supply tightly packed data
// for width * height texels in each layer. The image must be in its initial_layout on entry.
void upload_image(Device& device, const Image& image, std::span<const std::byte> pixels) {
    Buffer staging(device, pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    staging.write(0, pixels);
    const ImageDesc& desc = image.desc();
    device.submit_and_wait([&](VkCommandBuffer commands) {
        transition(commands, image.handle(), image.aspect(), desc.initial_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy copy{};
        copy.imageSubresource = {image.aspect(), 0, 0, desc.layers};
        copy.imageExtent = {desc.width, desc.height, 1};
        vkCmdCopyBufferToImage(commands, staging.handle(), image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &copy);
        transition(commands, image.handle(), image.aspect(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
}

}  // namespace velor_gpu
