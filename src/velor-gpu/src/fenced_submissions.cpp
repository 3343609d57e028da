/*
 * Records GPU work into one open command buffer at a time and submits it without waiting, with a
 * fence per submission to tell when it has finished. recording() opens the buffer on first use,
 * keep() ties buffers to the open recording, and submit() closes it and moves the whole record to
 * the in-flight list. Completion is noticed only in poll(), so the callbacks and the freeing of
 * finished work depend on the owner calling it.
 */
#include "velor_gpu/fenced_submissions.hpp"

#include <utility>

namespace velor_gpu {

FencedSubmissions::FencedSubmissions(Device& device, std::function<void()> begin_recording)
    : device_(device), begin_recording_(std::move(begin_recording)) {
    VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = device_.queue_family();
    check(vkCreateCommandPool(device_.handle(), &info, nullptr, &pool_), "vkCreateCommandPool");
}

FencedSubmissions::~FencedSubmissions() {
    // Vulkan forbids destroying fences or command buffers still in use, so the device must be idle
    // first. Callbacks of submissions still in flight are not run here.
    vkDeviceWaitIdle(device_.handle());
    for (Submission& submission : in_flight_) release(submission);
    release(recording_);
    vkDestroyCommandPool(device_.handle(), pool_, nullptr);
}

void FencedSubmissions::release(Submission& submission) {
    if (submission.fence != VK_NULL_HANDLE) vkDestroyFence(device_.handle(), submission.fence, nullptr);
    if (submission.commands != VK_NULL_HANDLE) vkFreeCommandBuffers(device_.handle(), pool_, 1, &submission.commands);
    submission.fence = VK_NULL_HANDLE;
    submission.commands = VK_NULL_HANDLE;
}

VkCommandBuffer FencedSubmissions::recording() {
    if (recording_.commands != VK_NULL_HANDLE) return recording_.commands;
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    check(vkAllocateCommandBuffers(device_.handle(), &allocate, &recording_.commands), "vkAllocateCommandBuffers");
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(recording_.commands, &info), "vkBeginCommandBuffer");
    // The handle is already stored at this point, so the hook may call recording() itself and gets
    // this buffer back instead of opening another.
    if (begin_recording_) begin_recording_();
    return recording_.commands;
}

Buffer& FencedSubmissions::keep(Buffer buffer) { return recording_.kept.emplace_back(std::move(buffer)); }

void FencedSubmissions::submit(std::function<void()> done, std::function<void(VkResult)> failed) {
    // With nothing recorded yet this opens an empty buffer, so the fence still signals and the
    // callback still runs.
    const VkCommandBuffer commands = recording();
    // Kept buffers leave with the submission, and the emptied recording_ makes the next
    // recording() allocate a fresh command buffer.
    Submission submission = std::exchange(recording_, {});
    check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    const VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    check(vkCreateFence(device_.handle(), &fence_info, nullptr, &submission.fence), "vkCreateFence");
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = 1;
    info.pCommandBuffers = &submission.commands;
    check(vkQueueSubmit(device_.queue(), 1, &info, submission.fence), "vkQueueSubmit");
    submission.done = std::move(done);
    submission.failed = std::move(failed);
    in_flight_.push_back(std::move(submission));
}

void FencedSubmissions::poll() {
    std::erase_if(in_flight_, [&](Submission& submission) {
        const VkResult status = vkGetFenceStatus(device_.handle(), submission.fence);
        if (status == VK_NOT_READY) return false;
        if (status == VK_SUCCESS) {
            // done is called without a test and must be set, whereas failed may be empty, in which
            // case the error goes to check().
            submission.done();
        } else if (submission.failed) {
            submission.failed(status);
        } else {
            check(status, "vkGetFenceStatus");
        }
        release(submission);
        return true;
    });
}

}  // namespace velor_gpu
