#include "render_toolkit/render_utils/export_sync.hpp"

#include <fmt/format.h>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "velor_pbr/outputs/export_copy.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::render_utils {

std::vector<velor_gpu::ExportBufferDescriptor> export_descriptors(
    std::span<const velor_pbr::outputs::BatchOutputLayout> outputs, uint32_t world_count) {
    std::vector<velor_gpu::ExportBufferDescriptor> descriptors;
    descriptors.reserve(outputs.size());
    for (const auto& layout : outputs) {
        descriptors.push_back({layout.bytes(), world_count, layout.tile_size, layout.tile_size, layout.channels});
    }
    return descriptors;
}

struct ExportSync::State {
    velor_gpu::Device& device;
    std::unique_ptr<velor_pbr::outputs::ExportCopier> copier;
    VkCommandPool command_pool = VK_NULL_HANDLE;

    // Main side.
    struct Requests {
        std::vector<SyncEntity> requests;
        bool pending = false;
    } main;
    std::vector<uint64_t> answered;  // removed at the start of the next frame

    // The channel back to the main side: lists of answered requests.
    std::mutex channel_mutex;
    std::deque<std::vector<SyncEntity>> channel;

    // Render side: this frame's copy of the requests, the copies recorded
    // for them, and the submissions whose completion answers them.
    Requests render;
    VkCommandBuffer recording = VK_NULL_HANDLE;
    struct InFlight {
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        std::vector<SyncEntity> answers;
    };
    std::vector<InFlight> in_flight;

    explicit State(velor_gpu::Device& d) : device(d) {}
    ~State() {
        vkDeviceWaitIdle(device.handle());
        for (InFlight& flight : in_flight) release(flight);
        if (recording != VK_NULL_HANDLE) vkFreeCommandBuffers(device.handle(), command_pool, 1, &recording);
        if (command_pool != VK_NULL_HANDLE) vkDestroyCommandPool(device.handle(), command_pool, nullptr);
    }
    void release(InFlight& flight) {
        vkDestroyFence(device.handle(), flight.fence, nullptr);
        vkFreeCommandBuffers(device.handle(), command_pool, 1, &flight.commands);
    }
    VkCommandBuffer begin_recording() {
        if (recording != VK_NULL_HANDLE) return recording;
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = command_pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        velor_gpu::check(vkAllocateCommandBuffers(device.handle(), &allocate, &recording), "vkAllocateCommandBuffers");
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        velor_gpu::check(vkBeginCommandBuffer(recording, &begin), "vkBeginCommandBuffer");
        copier->begin();
        return recording;
    }
};

ExportSync::ExportSync(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExportSync::~ExportSync() = default;

velor_utils::Result<std::unique_ptr<ExportSync>> ExportSync::create(velor_gpu::Device& device) {
    auto state = std::make_unique<State>(device);
    auto copier = velor_pbr::outputs::ExportCopier::create(device);
    if (!copier) return velor_utils::error(copier.error());
    state->copier = std::move(*copier);
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = device.queue_family();
    velor_gpu::check(vkCreateCommandPool(device.handle(), &pool_info, nullptr, &state->command_pool),
                     "vkCreateCommandPool");
    return std::unique_ptr<ExportSync>(new ExportSync(std::move(state)));
}

void ExportSync::request(uint64_t entity, uint64_t index) {
    state_->main.requests.push_back({entity, index});
    state_->main.pending = true;
}

bool ExportSync::pending() const { return state_->main.pending; }

std::vector<uint64_t> ExportSync::reset_sync_request() {
    state_->main = {};
    return std::exchange(state_->answered, {});
}

std::vector<SyncEntity> ExportSync::main_world_sync_from_render_world() {
    std::deque<std::vector<SyncEntity>> lists;
    {
        const std::lock_guard lock(state_->channel_mutex);
        lists.swap(state_->channel);
    }
    std::vector<SyncEntity> ready;
    for (const auto& list : lists) {
        for (const SyncEntity& s : list) {
            state_->answered.push_back(s.entity);
            ready.push_back(s);
        }
    }
    return ready;
}

void ExportSync::extract() { state_->render = state_->main; }

void ExportSync::copy_to_export(std::span<const StorageOutput> storage,
                                std::span<const velor_gpu::ExportBuffer* const> exports) {
    State& s = *state_;
    if (storage.empty() || exports.empty() || s.render.requests.empty()) return;
    uint32_t conversions = 0;
    for (const SyncEntity& request : s.render.requests) {
        if (request.index >= storage.size() || request.index >= exports.size()) continue;
        const StorageOutput& source = storage[request.index];
        const velor_gpu::ExportBuffer& destination = *exports[request.index];
        if (source.buffer->size() != destination.size()) {
            velor_utils::fatal(fmt::format(fmt::runtime(kExportSizeMismatch), request.index, destination.size(),
                                           source.buffer->size()));
        }
        if (source.ids && ++conversions > velor_pbr::outputs::ExportCopier::kMaxCopiesPerSubmission) {
            velor_utils::fatal(fmt::format(fmt::runtime(kTooManyIdConversions),
                                           velor_pbr::outputs::ExportCopier::kMaxCopiesPerSubmission));
        }
        s.copier->record(s.begin_recording(), source.buffer->handle(), destination.handle(), destination.size(),
                         source.ids);
    }
}

void ExportSync::render_world_sync_to_main_world() {
    State& s = *state_;
    if (!s.render.pending) return;
    s.render.pending = false;
    State::InFlight flight;
    flight.answers = std::exchange(s.render.requests, {});
    // The fence of a submission after everything submitted so far signals
    // once all of it is done; the copies, when any, ride in it.
    flight.commands = s.begin_recording();
    s.recording = VK_NULL_HANDLE;
    velor_gpu::check(vkEndCommandBuffer(flight.commands), "vkEndCommandBuffer");
    const VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    velor_gpu::check(vkCreateFence(s.device.handle(), &fence_info, nullptr, &flight.fence), "vkCreateFence");
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &flight.commands;
    velor_gpu::check(vkQueueSubmit(s.device.queue(), 1, &submit, flight.fence), "vkQueueSubmit");
    s.in_flight.push_back(std::move(flight));
}

void ExportSync::manual_poll() {
    State& s = *state_;
    std::erase_if(s.in_flight, [&](State::InFlight& flight) {
        const VkResult status = vkGetFenceStatus(s.device.handle(), flight.fence);
        if (status == VK_NOT_READY) return false;
        velor_gpu::check(status, "vkGetFenceStatus");
        {
            const std::lock_guard lock(s.channel_mutex);
            s.channel.push_back(std::move(flight.answers));
        }
        s.release(flight);
        return true;
    });
}

}  // namespace render_toolkit::render_utils
