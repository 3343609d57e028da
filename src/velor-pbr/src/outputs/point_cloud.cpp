/*
 * Draws point clouds as instanced geometry, either into an image of its own that is read back to
 * the host, or over a view inside a pass the caller has begun. GpuPointCloud keeps one cloud's
 * points in a storage buffer and refreshes them by revision, while PointCloudRenderer::State owns
 * the pipelines, targets, descriptor pool and readback buffer. Both render and record go through
 * State::draw, which resets or replaces the shared pool first, so the commands of an earlier draw
 * must have finished before the next.
 */
#include "velor_pbr/outputs/point_cloud.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velor_gpu/caches.hpp"
#include "velor_pbr/embedded_shaders.hpp"
#include "velor_pbr/renderer.hpp"
#include "../compute_passes.hpp"
#include "../descriptor_writes.hpp"
#include "../pass_recording.hpp"

namespace velor_pbr::outputs {
namespace {

constexpr VkFormat kTarget = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat kZBuffer = VK_FORMAT_D32_SFLOAT;
constexpr VkBufferUsageFlags kPointUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

struct PointCloudDraw {
    std::array<float, 16> clip_from_local;
    std::array<float, 4> viewport;  // a pixel's side at unit depth, unused, width, height
};
// 64 bytes of matrix and 16 of viewport, without padding. This stays within the 128 bytes of push
// constants that Vulkan guarantees.
static_assert(sizeof(PointCloudDraw) == 80);

// Gives 0 up to edge0 and 1 from edge1 on, with a cubic ramp between them. The edges must differ,
// as their difference is the divisor.
float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

// Values of r2 above 1 lie outside the disc and give zeros. At 0 the core is 1, so the result is
// {1.10, 1}; at 0.22 the core has faded out, giving {0.82, 1}; at 0.91, halfway down the last
// ramp, it is {0.82, 0.5}.
DiscShade disc_shade(float r2) {
    if (r2 > 1.0f) return {0.0f, 0.0f};
    const float hot_core = 1.0f - smoothstep(0.0f, 0.22f, r2);
    return {0.82f + hot_core * 0.28f, 1.0f - smoothstep(0.82f, 1.0f, r2)};
}

GpuPointCloud::GpuPointCloud(velor_gpu::Device& device, const PointCloud& cloud) { upload(device, cloud); }

void GpuPointCloud::upload(velor_gpu::Device& device, const PointCloud& cloud) {
    // Sized exactly to the points; one blank point for an empty cloud.
    capacity_ = static_cast<uint32_t>(std::max<size_t>(cloud.points.size(), 1));
    // Vulkan does not allow a buffer of size zero, hence a capacity_ of at least 1. The size is
    // computed in 64 bits so that a large cloud does not overflow 32.
    points_ = velor_gpu::Buffer(device, uint64_t{capacity_} * sizeof(PointCloudPoint), kPointUsage, true);
    if (!cloud.points.empty()) {
        points_.write(0, std::as_bytes(std::span(cloud.points)));
    } else {
        // Host memory comes from reused blocks: the blank point is written, not assumed.
        const PointCloudPoint blank{};
        points_.write(0, std::as_bytes(std::span(&blank, 1)));
    }
    // Stays 0 for an empty cloud although capacity_ is 1; draw skips such a cloud, so the blank
    // point is never shown.
    point_count_ = static_cast<uint32_t>(cloud.points.size());
    revision_ = cloud.revision;
    transform_ = cloud.transform;
}

void GpuPointCloud::update(velor_gpu::Device& device, const PointCloud& cloud) {
    // Taken even when the revision is unchanged, so a cloud can move without a new upload of its
    // points. Changed points are noticed only through a new revision.
    transform_ = cloud.transform;
    if (cloud.revision == revision_) return;
    // A buffer made for 10 points is kept for 4, and point_count_ hides the six stale ones; 11
    // points need a new buffer. upload also sets the count and revision, hence the early return.
    if (capacity_ < cloud.points.size()) {
        upload(device, cloud);
        return;
    }
    if (!cloud.points.empty()) points_.write(0, std::as_bytes(std::span(cloud.points)));
    point_count_ = static_cast<uint32_t>(cloud.points.size());
    revision_ = cloud.revision;
}

struct PointCloudRenderer::State {
    velor_gpu::Device& device;
    velor_gpu::ShaderLibrary shaders;
    velor_gpu::SetLayoutCache set_layouts;
    // Members are constructed in declaration order and pipelines takes shaders, so shaders must
    // stay above it.
    velor_gpu::PipelineCache pipelines;
    velor_gpu::TextureCache targets;
    velor_gpu::Pipeline pipeline;
    velor_gpu::Pipeline overlay_pipeline;  // into a view's image, against its depth
    VkDescriptorSetLayout points_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    uint32_t pool_sets = 0;
    velor_gpu::Buffer readback;

    explicit State(velor_gpu::Device& d) : device(d), set_layouts(d), pipelines(d, shaders), targets(d) {}
    ~State() {
        // This runs before the members are destroyed, so the buffer, targets and pipelines are
        // released only once the GPU is idle.
        vkDeviceWaitIdle(device.handle());
        if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device.handle(), pool, nullptr);
    }

    // Binds and draws the clouds through clip_from_world with the pipeline bound.
    void draw(VkCommandBuffer commands, std::span<const GpuPointCloud* const> clouds, const velor_gpu::Pipeline& with,
              const Mat4& clip_from_world, float fovy, uint32_t width, uint32_t height) {
        // Must come before the first allocation, as it invalidates the sets of the previous draw.
        // Empty clouds are counted too, so the pool may hold more sets than the loop takes, never
        // fewer.
        reserve_sets(static_cast<uint32_t>(clouds.size()));
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, with.pipeline);
        for (const GpuPointCloud* cloud : clouds) {
            if (cloud->point_count() == 0) continue;
            const VkDescriptorSet set = compute::allocate_set(device.handle(), pool, points_layout);
            write_buffer_descriptor(device.handle(), set, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                    {cloud->points().handle(), 0, VK_WHOLE_SIZE});
            PointCloudDraw constants{};
            constants.clip_from_local = (clip_from_world * cloud->transform()).m;
            // The first value is the height of one pixel at distance 1: with a fovy of 90 degrees,
            // given in radians, and 1000 rows it is 2 * 1 / 1000 = 0.002.
            constants.viewport = {2.0f * std::tan(0.5f * fovy) / static_cast<float>(height), 0.0f,
                                  static_cast<float>(width), static_cast<float>(height)};
            vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, with.layout, 0, 1, &set, 0, nullptr);
            vkCmdPushConstants(commands, with.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof(constants), &constants);
            // One instance per point with six vertices each and no vertex buffer: 1000 points run
            // 6000 vertices, and the point data comes from the storage buffer in set 0.
            vkCmdDraw(commands, 6, cloud->point_count(), 0, 0);
        }
    }

    // One set per cloud of the frame, from a pool sized for the largest frame so far.
    void reserve_sets(uint32_t count) {
        // A first call with 3 clouds creates a pool of 8 sets, the minimum. Calls with up to 8
        // then reset it, and a call with 12 replaces it with a pool of 12, which is never shrunk
        // again.
        if (pool != VK_NULL_HANDLE && count <= pool_sets) {
            velor_gpu::check(vkResetDescriptorPool(device.handle(), pool, 0), "vkResetDescriptorPool");
            return;
        }
        if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device.handle(), pool, nullptr);
        pool_sets = std::max<uint32_t>(count, 8);
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, pool_sets};
        VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        info.maxSets = pool_sets;
        info.poolSizeCount = 1;
        info.pPoolSizes = &size;
        velor_gpu::check(vkCreateDescriptorPool(device.handle(), &info, nullptr, &pool), "vkCreateDescriptorPool");
    }
};

PointCloudRenderer::PointCloudRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
PointCloudRenderer::~PointCloudRenderer() = default;

velor_utils::Result<std::unique_ptr<PointCloudRenderer>> PointCloudRenderer::create(velor_gpu::Device& device) {
    auto state = std::make_unique<State>(device);
    add_embedded_shaders(state->shaders);
    state->points_layout = state->set_layouts.get(
        {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT}});
    velor_gpu::GraphicsPipelineDesc desc;
    desc.vertex_shader = "point_cloud.vert";
    desc.fragment_shader = "point_cloud.frag";
    desc.set_layouts = {state->points_layout};
    desc.push_constant_bytes = sizeof(PointCloudDraw);
    desc.color_targets = {{kTarget, velor_gpu::Blend::Over}};
    desc.depth_format = kZBuffer;
    desc.cull = VK_CULL_MODE_NONE;
    // Points leave the depth buffer unchanged, so one point never hides another; they blend over
    // each other in draw order.
    desc.depth_write = false;
    auto pipeline = state->pipelines.get(desc);
    if (!pipeline) return velor_utils::error(pipeline.error());
    state->pipeline = *pipeline;
    // The rest of desc is reused for the overlay. Only the formats change, because a pipeline's
    // attachment formats must match those of the rendering it draws in.
    desc.color_targets = {{kViewImageFormat, velor_gpu::Blend::Over}};
    desc.depth_format = kViewDepthFormat;
    auto overlay = state->pipelines.get(desc);
    if (!overlay) return velor_utils::error(overlay.error());
    state->overlay_pipeline = *overlay;
    return std::unique_ptr<PointCloudRenderer>(new PointCloudRenderer(std::move(state)));
}

velor_utils::Result<RenderedImage> PointCloudRenderer::render(std::span<const GpuPointCloud> clouds,
                                                              const Camera& camera, uint32_t width, uint32_t height) {
    std::vector<const GpuPointCloud*> held(clouds.size());
    for (size_t i = 0; i < clouds.size(); ++i) held[i] = &clouds[i];
    return render(std::span<const GpuPointCloud* const>(held), camera, width, height);
}

velor_utils::Result<RenderedImage> PointCloudRenderer::render(std::span<const GpuPointCloud* const> clouds,
                                                              const Camera& camera, uint32_t width, uint32_t height) {
    State& s = *state_;
    const uint32_t side = s.device.properties().limits.maxImageDimension2D;
    if (width == 0 || height == 0 || width > side || height > side) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadViewSize), width, height, side));
    }
    // The negated comparisons also reject NaN, which fails every ordered comparison. fovy is in
    // radians and must stay below pi, where tan(fovy / 2) grows without bound.
    if (!(camera.fovy > 0.0f && camera.fovy < 3.14159265f) || !(camera.near > 0.0f)) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadCamera), camera.fovy, camera.near));
    }
    using velor_gpu::ImageDesc;
    velor_gpu::Image& color = s.targets.get(ImageDesc{
        .width = width, .height = height, .format = kTarget,
        .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
        .initial_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    velor_gpu::Image& zbuffer = s.targets.get(ImageDesc{.width = width, .height = height, .format = kZBuffer,
                                                        .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                                        .initial_layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL});
    const uint64_t bytes = uint64_t{width} * height * 4;
    // The buffer only grows, so after a larger image it can exceed bytes; the memcpy at the end
    // therefore goes by bytes. An image of 640 by 480 needs 1,228,800.
    if (s.readback.size() < bytes) s.readback = velor_gpu::Buffer(s.device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);

    const Mat4 clip_from_world =
        perspective_infinite_reversed(camera.fovy, static_cast<float>(width) / static_cast<float>(height), camera.near) *
        rigid_inverse(camera.position, camera.rotation);

    s.device.submit_and_wait([&](VkCommandBuffer commands) {
        // Starting from UNDEFINED discards what the cached targets held, which costs nothing here
        // as both are cleared on load.
        velor_gpu::transition(commands, color.handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        velor_gpu::transition(commands, zbuffer.handle(), VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
        const VkRenderingAttachmentInfo target = attachment(color.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                                            VK_ATTACHMENT_LOAD_OP_CLEAR,
                                                            VkClearValue{.color = {{0.0f, 0.0f, 0.0f, 0.0f}}});
        // Depth is reversed, so the clear value 0 stands for infinitely far away.
        const VkRenderingAttachmentInfo depth = attachment(zbuffer.view(), VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                                           VK_ATTACHMENT_LOAD_OP_CLEAR,
                                                           VkClearValue{.depthStencil = {0.0f, 0}});
        begin_rendering(commands, width, height, std::span(&target, 1), &depth);
        set_viewport(commands, width, height);
        s.draw(commands, clouds, s.pipeline, clip_from_world, camera.fovy, width, height);
        vkCmdEndRendering(commands);
        velor_gpu::transition(commands, color.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        copy_to_buffer(commands, color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s.readback.handle());
    });
    // Placed after the wait, when the GPU has finished with both targets and the image has been
    // copied to readback.
    s.targets.end_frame();
    RenderedImage image{width, height, std::vector<uint8_t>(bytes)};
    std::memcpy(image.rgba.data(), s.readback.data(), bytes);
    return image;
}

// Records only: draw neither begins rendering nor sets a viewport, so the caller must have done
// both. The sets bound here have to stay valid until pass.commands has finished, so the next
// render or record must wait for that.
void PointCloudRenderer::record(std::span<const GpuPointCloud* const> clouds, const ViewOverlay::Pass& pass) {
    state_->draw(pass.commands, clouds, state_->overlay_pipeline, pass.clip_from_world, pass.view.camera.fovy,
                 pass.view.width, pass.view.height);
}

}  // namespace velor_pbr::outputs
