/*
 * Packs uniform records into one byte array, each at an aligned offset that push returns, and
 * copies the whole array into a host-written buffer on upload.
 */
#include "velor_gpu/dynamic_uniforms.hpp"

#include <algorithm>
#include <bit>

namespace velor_gpu {

DynamicUniforms::DynamicUniforms(Device& device)
    : device_(device),
      alignment_(static_cast<uint32_t>(
          std::bit_ceil(std::max<uint64_t>(device.properties().limits.minUniformBufferOffsetAlignment, 16)))) {}

uint32_t DynamicUniforms::push(std::span<const std::byte> record) {
    // With 100 bytes held and an alignment of 64, the next record starts at 128.
    const size_t offset = (bytes_.size() + alignment_ - 1) / alignment_ * alignment_;
    bytes_.resize(offset + record.size());
    std::memcpy(bytes_.data() + offset, record.data(), record.size());
    return static_cast<uint32_t>(offset);
}

bool DynamicUniforms::upload() {
    bool replaced = false;
    // A bound range may reach past the last record by up to one alignment.
    const uint64_t needed = std::max<uint64_t>(bytes_.size() + alignment_, 4096);
    if (buffer_.handle() == VK_NULL_HANDLE || buffer_.size() < needed) {
        // 5000 needed bytes become a buffer of 8192. Descriptors that name the old buffer are then
        // stale, which the returned true reports.
        buffer_ = Buffer(device_, std::bit_ceil(needed), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
        replaced = true;
    }
    buffer_.write(0, bytes_);
    return replaced;
}

}  // namespace velor_gpu
