#pragma once
// Per-view and per-draw uniform records of one frame in one buffer, each at a
// multiple of the device's uniform offset alignment, bound through dynamic
// offsets. Records are gathered on the host, then uploaded at once.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "velor_gpu/resources.hpp"

namespace velor_gpu {

class DynamicUniforms {
public:
    explicit DynamicUniforms(Device& device);

    void clear() { bytes_.clear(); }
    // The record's offset in the buffer.
    uint32_t push(std::span<const std::byte> record);
    template <class T>
    uint32_t push_record(const T& record) {
        return push(std::as_bytes(std::span<const T, 1>(&record, 1)));
    }
    // Copies the records into the buffer; true when the buffer was replaced
    // (descriptor sets that name it must be written again).
    bool upload();

    VkBuffer buffer() const { return buffer_.handle(); }
    uint32_t alignment() const { return alignment_; }

private:
    Device& device_;
    uint32_t alignment_;
    std::vector<std::byte> bytes_;
    Buffer buffer_;
};

}  // namespace velor_gpu
