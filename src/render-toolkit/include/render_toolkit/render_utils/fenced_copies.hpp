#pragma once
// The fenced submissions that answer export requests: one command buffer a
// frame records the frame's copies, is submitted with a fence, and polling
// runs each finished submission's completion, oldest first. A submission's
// fence signals once everything submitted before it is done too, so a
// submission without copies still waits for the frame's work. What a copy
// reads is its recorder's business: the render service records device
// storage buffers through ExportCopier (export_sync), the ECS app stages the
// host's flat buffers it keeps here until they are read (export).

#include <cstddef>
#include <functional>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"

namespace render_toolkit::render_utils {

class FencedCopies {
public:
    // begin_recording runs whenever a submission's command buffer begins:
    // a recorder's reset for one submission.
    explicit FencedCopies(velor_gpu::Device& device, std::function<void()> begin_recording = {});
    ~FencedCopies();  // waits for the device, then frees what is left
    FencedCopies(const FencedCopies&) = delete;
    FencedCopies& operator=(const FencedCopies&) = delete;

    // This submission's command buffer, begun on first use.
    VkCommandBuffer recording();
    // A buffer this submission's copies read, kept until the submission is done.
    velor_gpu::Buffer& keep(velor_gpu::Buffer buffer);
    std::size_t kept() const { return recording_.kept.size(); }

    // Ends and submits what was recorded; done runs from poll once the fence signals.
    void submit(std::function<void()> done);
    // Runs done of every finished submission, oldest first.
    void poll();

private:
    struct Submission {
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        std::vector<velor_gpu::Buffer> kept;
        std::function<void()> done;
    };
    void release(Submission& submission);

    velor_gpu::Device& device_;
    std::function<void()> begin_recording_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    Submission recording_;  // not yet submitted
    std::vector<Submission> in_flight_;
};

}  // namespace render_toolkit::render_utils
