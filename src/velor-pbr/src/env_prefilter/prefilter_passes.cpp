/*
 * Builds the shared pipelines once, then turns each panorama into a job whose recording draws an
 * intermediate cube level by level and convolves it into two target cubes. Job creation allocates
 * the images, the descriptor pool and the sets that the draws read; recording allocates the
 * remaining sets, one for each compute dispatch. The plan's step order carries the data flow: a
 * level must be complete before the next one samples it, and the whole chain before a convolution
 * does. The recording shares ownership of its inputs but only points at the pipelines, so the
 * Passes object must outlive it.
 */
#include "prefilter_passes.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velor_image/panorama.hpp"
#include "../compute_passes.hpp"
#include "../descriptor_writes.hpp"
#include "../pass_recording.hpp"

namespace velor_pbr::env_prefilter {

namespace {

namespace pano = velor_image::panorama;
using velor_gpu::check;
using velor_gpu::Image;
using velor_gpu::ImageDesc;

constexpr VkImageLayout kReadable = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr VkImageLayout kAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
// Sets of one job: the panorama's, one per downsampled level, one per written (level, face) of the targets.
constexpr uint32_t kJobSets = 1 + (pano::kIntermediateLevels - 1) + 6 * (1 + pano::kSpecularLevels);

// Level `level` of every layer from `from` to `to`, after all earlier work.
void transition_level(VkCommandBuffer commands, const Image& image, uint32_t level, VkImageLayout from,
                      VkImageLayout to) {
    // Restricting the barrier to one level lets a finished level become readable while the smaller
    // ones are still attachments. The layer count comes from the image, so for a cube all six
    // faces change together.
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.handle();
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, image.desc().layers};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace

// Holds what all jobs share. Nothing here changes after build, so record can be const and keeps
// its per-job state in JobInputs.
struct Passes::Impl {
    velor_gpu::Device& device;
    VkDescriptorSetLayout fragment_layout = VK_NULL_HANDLE;  // binding 0: the sampled source (owned by the cache)
    VkDescriptorSetLayout convolution_layout = VK_NULL_HANDLE;
    velor_gpu::Pipeline equirect;
    velor_gpu::Pipeline mip_downsample;
    compute::Pipeline diffuse;
    compute::Pipeline specular;
    VkSampler linear = VK_NULL_HANDLE;   // clamp to the edge, linear between levels (owned by the cache)
    VkSampler nearest = VK_NULL_HANDLE;  // the panorama's, read by texel loads only

    explicit Impl(velor_gpu::Device& d) : device(d) {}
    // Also runs when build fails halfway, when later handles are still null. Only the compute
    // pipelines and their set layout are destroyed here; the graphics pipelines, the fragment
    // layout and the samplers came from the caches.
    ~Impl() {
        const VkDevice d = device.handle();
        compute::destroy(d, diffuse);
        compute::destroy(d, specular);
        if (convolution_layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(d, convolution_layout, nullptr);
    }

    velor_utils::Result<void> build(const velor_gpu::ShaderLibrary& shaders, velor_gpu::PipelineCache& pipelines,
                                    velor_gpu::SetLayoutCache& set_layouts, velor_gpu::SamplerCache& samplers) {
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(device.physical(), kCubeFormat, &properties);
        constexpr VkFormatFeatureFlags kNeeded = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
                                                 VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT |
                                                 VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
        // All three features must be present: the intermediate is rendered to, the targets are
        // storage images, and the downsampling and convolutions sample with a linear filter.
        // Testing for a nonzero result would accept a device that has just one of them.
        if ((properties.optimalTilingFeatures & kNeeded) != kNeeded) {
            return velor_utils::error(std::string("the device cannot render to, store and filter rgba16float images"));
        }
        fragment_layout = set_layouts.get(
            {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}});
        // The order gives the binding numbers that record writes: 0 the sampled intermediate cube,
        // 1 the face being stored.
        const VkDescriptorType convolution_types[] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                                      VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
        convolution_layout = compute::make_set_layout(device.handle(), convolution_types);
        // Both fragment shaders take the same set layout and the same FaceUniforms block, which
        // lets draw_face serve either pipeline.
        for (auto [pipeline, shader] : {std::pair{&equirect, "equirect_to_cubemap.frag"},
                                        std::pair{&mip_downsample, "mip_downsample.frag"}}) {
            auto made = pipelines.get(velor_gpu::GraphicsPipelineDesc{
                .vertex_shader = "fullscreen.vert", .fragment_shader = shader, .set_layouts = {fragment_layout},
                .push_constant_bytes = sizeof(pano::FaceUniforms), .color_targets = {{kCubeFormat}},
                .cull = VK_CULL_MODE_NONE, .depth_test = false, .depth_write = false});
            if (!made) return velor_utils::error(made.error());
            *pipeline = *made;
        }
        // Both compute pipelines are made with the SpecularUniforms size, so record can push the
        // same block for diffuse and specular steps.
        for (auto [pipeline, shader] : {std::pair{&diffuse, "prefilter_diffuse.comp"},
                                        std::pair{&specular, "prefilter_glossy.comp"}}) {
            auto spirv = shaders.compile(velor_gpu::ShaderStage::Compute, shader, {});
            if (!spirv) return velor_utils::error(spirv.error());
            *pipeline = compute::make_pipeline(device.handle(), *spirv, std::span(&convolution_layout, 1),
                                               sizeof(pano::SpecularUniforms));
        }
        linear = samplers.get({VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE});
        nearest = samplers.get({VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE});
        return {};
    }

    // One face of the intermediate through a fragment pipeline.
    void draw_face(VkCommandBuffer commands, std::string_view label, const velor_gpu::Pipeline& pipeline,
                   VkDescriptorSet set, VkImageView target, const pano::FaceUniforms& face) const {
        const velor_gpu::LabelScope pass(device, commands, label);
        // One attachment covers exactly one face of one level, and face_size must be the side of
        // that level because it sets both the render area and the viewport.
        const VkRenderingAttachmentInfo color =
            attachment(target, kAttachment, VK_ATTACHMENT_LOAD_OP_CLEAR, VkClearValue{});
        begin_rendering(commands, face.face_size, face.face_size, std::span(&color, 1), nullptr);
        set_viewport(commands, face.face_size, face.face_size);  // the shaders place texels by gl_FragCoord
        draw_fullscreen(commands, pipeline, set, std::as_bytes(std::span(&face, 1)));
        vkCmdEndRendering(commands);
    }

    // What one job reads besides its targets, released once the job's work has run.
    struct JobInputs {
        JobInputs(Image&& source, Image&& cube, VkDevice d) : panorama(std::move(source)), intermediate(std::move(cube)), device(d), views(d) {}
        ~JobInputs() {
            // The body of a destructor runs before the members are destroyed, so the views go
            // before the intermediate image they look into. Destroying the pool frees all sets
            // allocated from it, including those added while recording.
            views.release();
            if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, pool, nullptr);
        }
        JobInputs(const JobInputs&) = delete;
        JobInputs& operator=(const JobInputs&) = delete;

        Image panorama;
        Image intermediate;
        VkDevice device;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        compute::LevelViews views;
        VkDescriptorSet source_set = VK_NULL_HANDLE;
        // Entry 0 stays null, since level 0 is drawn from the panorama through source_set.
        std::array<VkDescriptorSet, pano::kIntermediateLevels> level_above_sets{};  // level m reads level m - 1
    };

    CubeJob job(Image&& panorama) {
        const VkDevice d = device.handle();
        // Shared ownership is needed because std::function requires a copyable callable and
        // JobInputs cannot be copied. Copies of the recording therefore use the same pool, views
        // and images.
        auto inputs = std::make_shared<JobInputs>(
            std::move(panorama),
            Image(device, cube_desc(pano::kIntermediateSize, pano::kIntermediateLevels, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)),
            d);
        // The specular cube has the side of the intermediate. Both targets are storage images
        // because compute shaders write them, whereas the intermediate is a colour attachment.
        Cubes out{Image(device, cube_desc(pano::kDiffuseSize, 1, VK_IMAGE_USAGE_STORAGE_BIT)),
                  Image(device, cube_desc(pano::kIntermediateSize, pano::kSpecularLevels, VK_IMAGE_USAGE_STORAGE_BIT))};

        const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kJobSets},
                                              {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kJobSets}};
        VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        // With five intermediate and five specular levels this is 1 + 4 + 6 * (1 + 5) = 41 sets.
        // Five are allocated in this method and 36 by record, one for each target face and level.
        // The pool is thus sized for a single recording; more steps in the plan need a larger
        // kJobSets.
        pool_info.maxSets = kJobSets;
        pool_info.poolSizeCount = 2;
        pool_info.pPoolSizes = sizes;
        check(vkCreateDescriptorPool(d, &pool_info, nullptr, &inputs->pool), "vkCreateDescriptorPool");

        inputs->source_set = compute::allocate_set(d, inputs->pool, fragment_layout);
        write_image_descriptor(d, inputs->source_set, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               {nearest, inputs->panorama.view(), kReadable});
        for (uint32_t m = 1; m < pano::kIntermediateLevels; ++m) {
            inputs->level_above_sets[m] = compute::allocate_set(d, inputs->pool, fragment_layout);
            // The view exposes only level m - 1, so the shader sees it as its level 0 and the set
            // never covers the level being drawn. For m = 2 it shows the 128 x 128 level while the
            // 64 x 64 one is written.
            write_image_descriptor(
                d, inputs->level_above_sets[m], 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                {linear, inputs->views.make(inputs->intermediate, VK_IMAGE_VIEW_TYPE_CUBE, m - 1, 1, 0, 6), kReadable});
        }
        // The target images move out to the caller, so the recording takes them as arguments
        // instead of capturing them. It does capture this, for the pipelines and samplers.
        return CubeJob{std::move(out), [this, inputs](VkCommandBuffer commands, const Image& diffuse_target,
                                                      const Image& specular_target) {
                           record(commands, *inputs, diffuse_target, specular_target);
                       }};
    }

    void record(VkCommandBuffer commands, JobInputs& inputs, const Image& diffuse_target,
                const Image& specular_target) const {
        const VkDevice d = device.handle();
        const Image& intermediate = inputs.intermediate;
        const VkImageView whole = intermediate.view();
        const velor_gpu::TimedLabel group(device, commands, "env_prefilter");
        // The diffuse dispatches share one compute label, each specular level its own.
        std::optional<velor_gpu::LabelScope> convolution;
        // Kind and level of the open label, empty before the first convolution. The kind is part
        // of the key so that specular level 0 does not continue the diffuse label.
        std::optional<std::pair<pano::PassKind, uint32_t>> convolving;
        // The old layout is stated as readable, so the intermediate and both targets must already
        // be in that layout when the commands run, even though nothing has been written to them.
        velor_gpu::transition(commands, intermediate.handle(), VK_IMAGE_ASPECT_COLOR_BIT, kReadable, kAttachment);
        for (const Image* target : {&diffuse_target, &specular_target}) {
            velor_gpu::transition(commands, target->handle(), VK_IMAGE_ASPECT_COLOR_BIT, kReadable,
                                  VK_IMAGE_LAYOUT_GENERAL);
        }
        const compute::Pipeline* bound = nullptr;
        // The plan depends on the panorama's size. Its order matters, because no step checks that
        // the levels it reads are finished.
        for (const pano::PassStep& step : pano::job_plan(inputs.panorama.desc().width, inputs.panorama.desc().height)) {
            switch (step.kind) {
                case pano::PassKind::Equirect:
                case pano::PassKind::MipDownsample: {
                    // Level 0 samples the panorama and later levels the one above; everything else
                    // about the two kinds of draw is the same.
                    const bool equirect = step.kind == pano::PassKind::Equirect;
                    draw_face(commands, equirect ? "equirect_to_cubemap" : "mip_downsample",
                              equirect ? this->equirect : mip_downsample,
                              equirect ? inputs.source_set : inputs.level_above_sets[step.level],
                              inputs.views.make(intermediate, VK_IMAGE_VIEW_TYPE_2D, step.level, 1, step.face, 1),
                              step.face_uniforms);
                    // A finished level turns readable for the next level and the convolutions.
                    if (step.face == 5) transition_level(commands, intermediate, step.level, kAttachment, kReadable);
                    break;
                }
                case pano::PassKind::DiffuseConvolution:
                case pano::PassKind::SpecularConvolution: {
                    const bool is_diffuse = step.kind == pano::PassKind::DiffuseConvolution;
                    const compute::Pipeline& pipeline = is_diffuse ? diffuse : specular;
                    const Image& target = is_diffuse ? diffuse_target : specular_target;
                    // Diffuse steps all map to level 0, so their six faces fall under one label,
                    // while specular steps start a new one whenever the level changes.
                    const auto pass = std::make_pair(step.kind, is_diffuse ? 0u : step.level);
                    if (convolving != pass) {
                        convolution.reset();
                        convolution.emplace(device, commands, is_diffuse ? "diffuse_convolution" : "specular_convolution");
                        convolving = pass;
                    }
                    // Each dispatch gets a fresh set, because rewriting one that is already bound
                    // in these commands would invalidate them.
                    const VkDescriptorSet set = compute::allocate_set(d, inputs.pool, convolution_layout);
                    // Samples through the view of the whole cube, declared readable, which holds
                    // only after every level has passed its transition above.
                    write_image_descriptor(d, set, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                           {linear, whole, kReadable});
                    write_image_descriptor(
                        d, set, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                        {VK_NULL_HANDLE, inputs.views.make(target, VK_IMAGE_VIEW_TYPE_2D, step.level, 1, step.face, 1),
                         VK_IMAGE_LAYOUT_GENERAL});
                    // Compute and graphics have separate bind points, so this stays valid across
                    // draws and the pipeline is bound again only when the kind changes.
                    if (bound != &pipeline) {
                        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
                        bound = &pipeline;
                    }
                    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.layout, 0, 1, &set, 0,
                                            nullptr);
                    vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                       sizeof(step.specular_uniforms), &step.specular_uniforms);
                    // The group count is the same in x and y because a face is square. No barrier
                    // separates the dispatches: each stores to its own face and level and reads
                    // only the intermediate.
                    vkCmdDispatch(commands, step.groups, step.groups, 1);
                    break;
                }
            }
        }
        // Closes the last convolution label here, so the final transitions count towards the outer
        // group alone.
        convolution.reset();
        for (const Image* target : {&diffuse_target, &specular_target}) {
            velor_gpu::transition(commands, target->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL,
                                  kReadable);
        }
    }
};

velor_utils::Result<std::unique_ptr<Passes>> Passes::create(velor_gpu::Device& device,
                                                            const velor_gpu::ShaderLibrary& shaders,
                                                            velor_gpu::PipelineCache& pipelines,
                                                            velor_gpu::SetLayoutCache& set_layouts,
                                                            velor_gpu::SamplerCache& samplers) {
    // Construction and build are separate steps since a constructor cannot return a Result. On
    // failure the Impl goes out of scope and frees whatever was made so far.
    auto impl = std::make_unique<Impl>(device);
    if (auto built = impl->build(shaders, pipelines, set_layouts, samplers); !built) {
        return velor_utils::error(built.error());
    }
    // The constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<Passes>(new Passes(std::move(impl)));
}

Passes::Passes(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl type.
Passes::~Passes() = default;

CubeJob Passes::job(velor_gpu::Image&& panorama) { return impl_->job(std::move(panorama)); }

}  // namespace velor_pbr::env_prefilter
