#pragma once
// Device copies of linearised batch buffers into exported float32 buffers:
// float outputs as they are, segmentation ids converted to floats (exact
// below 2^24), the element type an export describes. Up to kMaxCopiesPerSubmission
// id conversions in one submission.

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

class ExportCopier {
public:
    static constexpr uint32_t kMaxCopiesPerSubmission = 16;

    static velor_utils::Result<std::unique_ptr<ExportCopier>> create(velor_gpu::Device& device);
    ~ExportCopier();

    // Before recording the copies of one submission.
    void begin();
    // bytes of source into destination, from offset 0; ids: u32 elements to convert.
    void record(VkCommandBuffer commands, VkBuffer source, VkBuffer destination, uint64_t bytes, bool ids);

    struct State;

private:
    explicit ExportCopier(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velor_pbr::outputs
