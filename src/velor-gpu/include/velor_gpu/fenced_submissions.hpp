#pragma once
// Work handed to the device and answered later, never waited for: one
// command buffer records a submission, is submitted with a fence, and
// polling runs each finished submission's completion, oldest first. A
// submission's fence signals once everything submitted before it is done
// too, so a submission without commands still waits for the queue's earlier
// work. What a submission records and what its completion does is the
// caller's: export copies, captures read back to the host.

#include <cstddef>
#include <functional>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_gpu {

class FencedSubmissions {
public:
    // begin_recording runs whenever a submission's command buffer begins:
    // a recorder's reset for one submission.
    explicit FencedSubmissions(Device& device, std::function<void()> begin_recording = {});
    ~FencedSubmissions();  // waits for the device, then frees what is left; no completion runs
    FencedSubmissions(const FencedSubmissions&) = delete;
    FencedSubmissions& operator=(const FencedSubmissions&) = delete;

    // This submission's command buffer, begun on first use.
    VkCommandBuffer recording();
    // A buffer this submission's commands read, kept until the submission is done.
    Buffer& keep(Buffer buffer);
    std::size_t kept() const { return recording_.kept.size(); }

    // Ends and submits what was recorded; done runs from poll once the fence
    // signals. A fence that reports an error goes to failed, or is fatal
    // without it. Whatever the two hold lives until the submission is done.
    void submit(std::function<void()> done, std::function<void(VkResult)> failed = {});
    // Runs the completion of every finished submission, oldest first.
    void poll();

private:
    struct Submission {
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        std::vector<Buffer> kept;
        std::function<void()> done;
        std::function<void(VkResult)> failed;
    };
    void release(Submission& submission);

    Device& device_;
    std::function<void()> begin_recording_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    Submission recording_;  // not yet submitted
    std::vector<Submission> in_flight_;
};

}  // namespace velor_gpu
