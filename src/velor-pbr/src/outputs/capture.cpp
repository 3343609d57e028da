/*
 * Turns requests for camera images into pixels on the host and hands them to observers. A request
 * is recorded by request(), handed over by extract_captures(), checked and given a target by
 * prepare_captures(), drawn and copied to a buffer by submit_capture_commands(), and followed up
 * by collect_captures(). Answers, failures included, come back through a locked channel that
 * trigger_captures() drains; clear_captures() then drops the answered requests. Captures that need
 * a draw wait until compile_queued_pipelines() has run.
 */
#include "velor_pbr/outputs/capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/fenced_submissions.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/embedded_shaders.hpp"
#include "velor_pbr/outputs/capture_file.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_utils/fatal.hpp"
#include "../descriptor_writes.hpp"

namespace velor_pbr::outputs {
namespace {

using velor_gpu::Buffer;
using velor_gpu::Image;
using velor_gpu::ImageDesc;

constexpr std::string_view kTarget = "velor_pbr::outputs::capture";
// Four bytes per pixel: deliver() and the row length of the buffer copy both count on that.
constexpr VkFormat kCaptureFormat = VK_FORMAT_R8G8B8A8_SRGB;

// The resolve variants, indexed as ViewResolveKey counts them.
enum Variant : size_t { kColorful = 0, kPlain = 1, kDepth = 2, kRgba = 3 };

}  // namespace

std::string_view mode_name(CameraRenderMode mode) {
    switch (mode) {
        case CameraRenderMode::Default: return "Default";
        case CameraRenderMode::Segmentation: return "Segmentation";
        case CameraRenderMode::LinearDepth: return "LinearDepth";
        case CameraRenderMode::RgbDepth: return "RgbDepth";
    }
    return "Default";
}

// The mode matters for UnsupportedFormat alone; the other errors have fixed texts.
std::string CaptureFailure::text() const {
    switch (error) {
        case CaptureError::UnsupportedFormat:
            return fmt::format(fmt::runtime(kCaptureUnsupportedFormat), mode_name(mode));
        case CaptureError::ReadBackFailed: return std::string(kCaptureReadBackFailed);
        case CaptureError::MissingRenderEntity: return std::string(kCaptureMissingRenderEntity);
        case CaptureError::MissingCameraComponents: return std::string(kCaptureMissingCameraComponents);
        case CaptureError::MissingColorTarget: return std::string(kCaptureMissingColorTarget);
        case CaptureError::MissingGpuImage: return std::string(kCaptureMissingGpuImage);
    }
    return std::string(kCaptureReadBackFailed);
}

// The observer owns its copy of the path, since it runs long after this call returns. The file is
// written inside trigger_captures(), which therefore waits for the encoding.
CaptureObserver save_to_disk(std::string path) {
    return [path = std::move(path)](const ImageCaptured& captured) {
        if (const auto* failure = std::get_if<CaptureFailure>(&captured.result)) {
            velor_log::error(kTarget, fmt::runtime(kSaveToDiskFailed), failure->text());
            return;
        }
        // save_capture logs its own outcome.
        (void)save_capture(std::get<RenderedImage>(captured.result), path);
    };
}

// Closes the gaps between rows in place. At 100 pixels of 4 bytes a row has 400 bytes, padded to
// 512: row 1 moves from 512 to 400, row 2 from 1024 to 800, and the vector is cut to 400 * height.
void remove_row_padding(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, uint32_t pixel_size) {
    const uint64_t unpadded = uint64_t{width} * pixel_size;
    // Already tight, as with 64 pixels of 4 bytes, where a row is exactly 256 bytes.
    if (bytes.size() == unpadded * height) return;
    const uint64_t padded = (unpadded + 255) / 256 * 256;
    for (uint64_t y = 1; y < height; ++y) {
        // A buffer that is too short ends the loop here, and the min in the resize below keeps it
        // from growing.
        if (y * padded >= bytes.size()) break;
        const uint64_t n = std::min<uint64_t>(padded, bytes.size() - y * padded);
        // Source and destination can overlap, hence memmove. Rows must go in ascending order: each
        // write ends at or before the start of the next row's source, so unread rows stay intact.
        std::memmove(bytes.data() + y * unpadded, bytes.data() + y * padded, n);
    }
    bytes.resize(std::min<uint64_t>(unpadded * height, bytes.size()));
}

// All state behind CaptureFlow. The request records belong to the main side and the targets,
// prepared captures and spares to the render side; answers cross between them through the channel.
struct CaptureFlow::State {
    velor_gpu::Device& device;
    // Must stay declared before pipelines, whose constructor is given it.
    velor_gpu::ShaderLibrary shaders;
    velor_gpu::SetLayoutCache set_layouts;
    velor_gpu::SamplerCache samplers;
    velor_gpu::PipelineCache pipelines;
    VkDescriptorSetLayout input_layout = VK_NULL_HANDLE;
    // Indexed by Variant and filled by compile_queued_pipelines(); not to be used before ready is
    // set.
    std::array<velor_gpu::Pipeline, 4> resolve{};
    bool ready = false;

    // Main side: the request records.
    struct Request {
        CaptureCameraId camera = 0;
        CaptureObserver observer;
        bool capturing = false;  // handed to the render side
        bool captured = false;   // delivered; removed at the start of the next frame
    };
    std::map<CaptureRequestId, Request> requests;
    // Ids count up and are not reused, so a late answer cannot be taken for that of a newer
    // request.
    CaptureRequestId next_request = 1;

    // The channel from the render side and its read-backs to the main side.
    std::mutex channel_mutex;
    // Touch it with channel_mutex held, as send() and trigger_captures() do.
    std::deque<ImageCaptured> channel;

    // Render side.
    std::map<CaptureRequestId, CaptureCameraId> targets;  // this frame's hand-over
    std::map<CaptureRequestId, CaptureCameraId> waiting;  // handed over while the pipelines compile
    // One capture on its way from prepare_captures() to delivery. It owns its target and buffer.
    struct Prepared {
        CaptureRequestId request = 0;
        Image target;
        Buffer buffer;
        uint32_t width = 0;
        uint32_t height = 0;
        Variant variant = kRgba;
        // A view of the camera's own image, not owned here: that image has to live until the GPU
        // has finished the draw.
        VkImageView input = VK_NULL_HANDLE;
        // These do not pass through the GPU; they are copied from the source and travel along with
        // the pixels.
        std::vector<float> depth_values;
        std::vector<uint32_t> id_values;
        bool reused = false;  // its target holds an earlier capture, in the transfer-source layout
    };
    std::vector<Prepared> prepared;
    // Targets and read-back buffers of finished captures, taken again by
    // captures of their size: a new target costs a blocking clear.
    struct Spare {
        Image target;
        Buffer buffer;
    };
    // Bounds the memory held by idle targets; what exceeds it is released with its submission.
    static constexpr size_t kMostSpares = 8;
    std::vector<Spare> spares;
    // What one submission's captures hold until its fence signals.
    struct InFlight {
        explicit InFlight(velor_gpu::Device& d) : device(d) {}
        // Not copyable, as two owners would destroy the descriptor pool twice.
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        // Destroying the pool frees its sets too, and a null handle is allowed if the pool was
        // never created.
        ~InFlight() { vkDestroyDescriptorPool(device.handle(), descriptors, nullptr); }

        velor_gpu::Device& device;
        VkDescriptorPool descriptors = VK_NULL_HANDLE;
        std::vector<Prepared> captures;
    };
    // Last: it waits for the device before the pipelines and images go.
    velor_gpu::FencedSubmissions submissions;

    explicit State(velor_gpu::Device& d)
        : device(d), set_layouts(d), samplers(d), pipelines(d, shaders), submissions(d) {}

    // The way all answers, good or bad, reach the main side. The lock covers just the push.
    void send(CaptureRequestId request, std::variant<RenderedImage, CaptureFailure> result) {
        const std::lock_guard lock(channel_mutex);
        channel.push_back({request, std::move(result)});
    }
    void fail(CaptureRequestId request, CaptureError error, CameraRenderMode mode = CameraRenderMode::Default) {
        send(request, CaptureFailure{error, mode});
    }
    // Each capture of a finished submission goes to the main side, rows unpadded, with its
    // depth or ids (moved: only the target and buffer are kept after it).
    void deliver(InFlight& flight) {
        for (Prepared& p : flight.captures) {
            const auto* data = static_cast<const uint8_t*>(p.buffer.data());
            // The bytes are copied out because the buffer itself may be kept for a later capture.
            std::vector<uint8_t> bytes(data, data + p.buffer.size());
            remove_row_padding(bytes, p.width, p.height, 4);
            send(p.request, RenderedImage{p.width, p.height, std::move(bytes), std::move(p.depth_values),
                                          std::move(p.id_values)});
        }
    }
    // A delivered submission's targets and buffers, kept for later captures.
    void keep_spares(InFlight& flight) {
        for (Prepared& p : flight.captures) {
            // The remaining captures keep their images, which go away with the flight.
            if (spares.size() == kMostSpares) break;
            spares.push_back({std::move(p.target), std::move(p.buffer)});
        }
    }
    // A spare of that size made ready for p, or a new target and buffer.
    void give_target(Prepared& p) {
        // The size must match exactly. The buffer needs no check of its own, since its size
        // follows from the same width and height.
        const auto spare = std::find_if(spares.begin(), spares.end(), [&](const Spare& x) {
            return x.target.desc().width == p.width && x.target.desc().height == p.height;
        });
        if (spare != spares.end()) {
            p.target = std::move(spare->target);
            p.buffer = std::move(spare->buffer);
            // Tells submit_capture_commands() that the image is not in the attachment layout yet.
            p.reused = true;
            spares.erase(spare);
            return;
        }
        p.target = Image(device, ImageDesc{.width = p.width, .height = p.height, .format = kCaptureFormat,
                                           .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                           .initial_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        // Rows are sized by capture_row_bytes(), the same pitch that the image copy uses.
        p.buffer = Buffer(device, capture_row_bytes(p.width) * p.height, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    }
    // The targets of a failed submission are not kept as spares.
    void fail_all(const InFlight& flight, VkResult status) {
        for (const Prepared& p : flight.captures) {
            velor_log::error(kTarget, fmt::runtime(kCaptureFenceFailed), static_cast<int>(status));
            fail(p.request, CaptureError::ReadBackFailed);
        }
    }
};

CaptureFlow::CaptureFlow(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, as the unique_ptr needs that to destroy it.
CaptureFlow::~CaptureFlow() = default;

// Compiles no pipelines, so a new flow starts with ready false.
velor_utils::Result<std::unique_ptr<CaptureFlow>> CaptureFlow::create(velor_gpu::Device& device) {
    auto state = std::make_unique<State>(device);
    add_embedded_shaders(state->shaders);
    state->input_layout = state->set_layouts.get(
        {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}});
    return std::unique_ptr<CaptureFlow>(new CaptureFlow(std::move(state)));
}

// Does no more than record the request; work begins with the next extract_captures(). The observer
// may be empty, in which case the answer is just returned by trigger_captures().
CaptureRequestId CaptureFlow::request(CaptureCameraId camera, CaptureObserver observer) {
    const CaptureRequestId id = state_->next_request++;
    state_->requests[id] = {camera, std::move(observer)};
    return id;
}

CaptureRequestId CaptureFlow::save_image(CaptureCameraId camera, std::string path) {
    return request(camera, save_to_disk(std::move(path)));
}

// Stays true after delivery until clear_captures() runs.
bool CaptureFlow::exists(CaptureRequestId request) const { return state_->requests.count(request) != 0; }

// Tells which cameras have to supply a source this frame. Several requests for one camera give a
// single entry.
std::set<CaptureCameraId> CaptureFlow::cameras_to_capture() const {
    std::set<CaptureCameraId> cameras;
    for (const auto& [id, request] : state_->requests) {
        if (!request.capturing) cameras.insert(request.camera);
    }
    // Waiting requests are already marked capturing, so the loop above passes them over although
    // they still need their camera.
    for (const auto& [id, camera] : state_->waiting) cameras.insert(camera);
    return cameras;
}

void CaptureFlow::clear_captures() {
    std::erase_if(state_->requests, [](const auto& entry) { return entry.second.captured; });
}

std::vector<ImageCaptured> CaptureFlow::trigger_captures() {
    std::deque<ImageCaptured> arrived;
    {
        const std::lock_guard lock(state_->channel_mutex);
        // Swapping empties the channel in one step under the lock. The observers then run without
        // it, so a slow one does not block send().
        arrived.swap(state_->channel);
    }
    std::vector<ImageCaptured> delivered;
    for (ImageCaptured& captured : arrived) {
        // A request removed before its answer came has no one to hear it.
        const auto it = state_->requests.find(captured.request);
        if (it == state_->requests.end()) continue;
        it->second.captured = true;
        // Called before the move below, while the result is still whole.
        if (it->second.observer) it->second.observer(captured);
        delivered.push_back(std::move(captured));
    }
    return delivered;
}

// Hands each request over once: capturing keeps it out of later frames, and targets holds this
// frame's new ones alone.
void CaptureFlow::extract_captures() {
    State& s = *state_;
    s.targets.clear();
    for (auto& [id, request] : s.requests) {
        if (request.capturing) continue;
        s.targets[id] = request.camera;
        request.capturing = true;
    }
}

// Sorts each request into an answer, a wait or a prepared capture. Call it once per
// extract_captures(): targets is not emptied here, so a second call would take the same requests
// again.
void CaptureFlow::prepare_captures(const CaptureCameras& cameras) {
    State& s = *state_;
    s.prepared.clear();
    std::map<CaptureRequestId, CaptureCameraId> work;
    // Takes the waiting requests out before the loop, which puts back those that still cannot be
    // drawn.
    work.swap(s.waiting);
    work.insert(s.targets.begin(), s.targets.end());
    for (const auto& [request, camera] : work) {
        const auto found = cameras.find(camera);
        // A camera absent from the map and one present with an empty entry are reported as
        // different errors.
        if (found == cameras.end()) {
            s.fail(request, CaptureError::MissingRenderEntity);
            continue;
        }
        if (!found->second) {
            s.fail(request, CaptureError::MissingCameraComponents);
            continue;
        }
        const CaptureSource& source = *found->second;
        // Bytes already on the host need no resolve: the identity resolve
        // of an sRGB image into the sRGB target would give them back.
        const bool on_host = source.mode == CameraRenderMode::Default && source.pixels != nullptr;
        if (source.mode != CameraRenderMode::LinearDepth) {
            if (!source.has_color_target) {
                s.fail(request, CaptureError::MissingColorTarget);
                continue;
            }
            // A missing GPU image is no obstacle when the pixels are already on the host.
            if (source.color == nullptr && !on_host) {
                velor_log::warn(kTarget, fmt::runtime(kCaptureUnknownImage), camera);
                s.fail(request, CaptureError::MissingGpuImage);
                continue;
            }
        } else if (source.depth == nullptr) {
            s.fail(request, CaptureError::MissingCameraComponents);
            continue;
        }
        // Comes after the color checks, so an RgbDepth camera without a color target reports
        // MissingColorTarget instead.
        if (source.mode == CameraRenderMode::RgbDepth) {
            s.fail(request, CaptureError::UnsupportedFormat, source.mode);
            continue;
        }
        // An empty pass has no pixels to read.
        if (source.width == 0 || source.height == 0) {
            s.fail(request, CaptureError::ReadBackFailed);
            continue;
        }
        // Answered at once through the channel, without a target or a pipeline, so this works even
        // before ready is set.
        if (on_host) {
            s.send(request, RenderedImage{source.pixels->width, source.pixels->height, source.pixels->rgba,
                                          {source.depth_values.begin(), source.depth_values.end()},
                                          {source.id_values.begin(), source.id_values.end()}});
            continue;
        }
        // The request is tried again on the next call with the source the camera has then, so the
        // picture shows that later frame. The checks above still apply while it waits.
        if (!s.ready) {
            s.waiting[request] = camera;
            continue;
        }
        State::Prepared p;
        p.request = request;
        p.width = source.width;
        p.height = source.height;
        // RgbDepth was refused above, which leaves Segmentation for the last case. Its key is cast
        // directly, so kColorful and kPlain must keep their numbers.
        p.variant = source.mode == CameraRenderMode::Default       ? kRgba
                    : source.mode == CameraRenderMode::LinearDepth ? kDepth
                                                                   : static_cast<Variant>(source.key);
        p.input = source.mode == CameraRenderMode::LinearDepth ? source.depth->view() : source.color->view();
        s.give_target(p);
        // Copied, because the capture outlives the source passed to this call.
        p.depth_values.assign(source.depth_values.begin(), source.depth_values.end());
        p.id_values.assign(source.id_values.begin(), source.id_values.end());
        s.prepared.push_back(std::move(p));
    }
}

// Records all prepared captures into one submission: first the draws into the targets, then the
// copies into the buffers, then one barrier for the host.
void CaptureFlow::submit_capture_commands() {
    State& s = *state_;
    if (s.prepared.empty()) return;
    const VkDevice d = s.device.handle();
    // Shared by the two callbacks below, which keep the pool, targets and buffers alive while the
    // GPU uses them.
    const auto flight = std::make_shared<State::InFlight>(s.device);
    const uint32_t count = static_cast<uint32_t>(s.prepared.size());
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, count};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // One set with one sampler per capture, so the pool is exactly large enough.
    pool_info.maxSets = count;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &size;
    velor_gpu::check(vkCreateDescriptorPool(d, &pool_info, nullptr, &flight->descriptors), "vkCreateDescriptorPool");
    const VkCommandBuffer commands = s.submissions.recording();

    // Nearest filtering takes single texels; blending neighbors would invent ids at segment
    // borders.
    const VkSampler sampler = s.samplers.get({.filter = VK_FILTER_NEAREST, .mipmap = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                              .address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE});
    for (State::Prepared& p : s.prepared) {
        VkDescriptorSetAllocateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        set_info.descriptorPool = flight->descriptors;
        set_info.descriptorSetCount = 1;
        set_info.pSetLayouts = &s.input_layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        velor_gpu::check(vkAllocateDescriptorSets(d, &set_info, &set), "vkAllocateDescriptorSets");
        // The source image has to be in this layout when the commands run; no transition is
        // recorded for it here.
        write_image_descriptor(d, set, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               {sampler, p.input, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});

        // A new target is created in the attachment layout and needs no transition. A reused one
        // was left in the transfer-source layout by its last copy.
        if (p.reused) {  // cleared by the draw: its earlier contents go
            velor_gpu::transition(commands, p.target.handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        }
        VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        color.imageView = p.target.view();
        color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.clearValue = VkClearValue{.color = {{0.0f, 0.0f, 0.0f, 0.0f}}};
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, {p.width, p.height}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &color;
        vkCmdBeginRendering(commands, &rendering);
        // uv (0, 0) at the top-left pixel: rows top first, as the source.
        const VkViewport viewport{0.0f, 0.0f, static_cast<float>(p.width), static_cast<float>(p.height), 0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, {p.width, p.height}};
        vkCmdSetViewport(commands, 0, 1, &viewport);
        vkCmdSetScissor(commands, 0, 1, &scissor);
        const velor_gpu::Pipeline& pipeline = s.resolve[p.variant];
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &set, 0, nullptr);
        // Three vertices without a vertex buffer: one triangle that covers the whole target.
        vkCmdDraw(commands, 3, 1, 0, 0);
        vkCmdEndRendering(commands);
    }
    for (State::Prepared& p : s.prepared) {
        // Besides changing the layout, this has to order the copy after the draw that fills the
        // target.
        velor_gpu::transition(commands, p.target.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkBufferImageCopy copy{};
        // Given in texels, not bytes, hence the division by 4. A pitch of 512 bytes is 128 texels,
        // even for an image 100 wide.
        copy.bufferRowLength = static_cast<uint32_t>(capture_row_bytes(p.width) / 4);
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {p.width, p.height, 1};
        vkCmdCopyImageToBuffer(commands, p.target.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, p.buffer.handle(), 1,
                               &copy);
    }
    // A signaled fence alone does not make the copied bytes visible to the CPU; this barrier does.
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                         nullptr, 0, nullptr);
    flight->captures = std::move(s.prepared);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    s.prepared.clear();
    // The callbacks refer to State, which is why submissions is its last member and so is
    // destroyed first. deliver() must precede keep_spares(), which moves the buffers it reads
    // away.
    s.submissions.submit(
        [&s, flight] {
            s.deliver(*flight);
            s.keep_spares(*flight);
        },
        [&s, flight](VkResult status) { s.fail_all(*flight, status); });
}

// Run this regularly, or finished submissions are not noticed; their results then wait in the
// channel for trigger_captures().
void CaptureFlow::collect_captures() { state_->submissions.poll(); }

// Builds all four resolve variants in one blocking call; later calls return at once.
void CaptureFlow::compile_queued_pipelines() {
    State& s = *state_;
    if (s.ready) return;
    const struct {
        Variant variant;
        std::vector<velor_gpu::ShaderDefine> defines;
    } variants[] = {{kColorful, {{"SEGMENTATION"}, {"COLORFUL"}}}, {kPlain, {{"SEGMENTATION"}}},
                    {kDepth, {{"DEPTH"}}}, {kRgba, {}}};
    for (const auto& v : variants) {
        auto pipeline = s.pipelines.get(velor_gpu::GraphicsPipelineDesc{
            .vertex_shader = "fullscreen.vert", .fragment_shader = "resolve.frag", .defines = v.defines,
            .set_layouts = {s.input_layout}, .color_targets = {{kCaptureFormat}}, .cull = VK_CULL_MODE_NONE,
            .depth_test = false, .depth_write = false});
        // The embedded shaders are checked at build time: a failure here is a broken build.
        if (!pipeline) velor_utils::fatal(pipeline.error());
        s.resolve[v.variant] = *pipeline;
    }
    // Set after the loop, so that prepare_captures() never picks a variant that has not been
    // built.
    s.ready = true;
}

bool CaptureFlow::pipelines_ready() const { return state_->ready; }

}  // namespace velor_pbr::outputs
