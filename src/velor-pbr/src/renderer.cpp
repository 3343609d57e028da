/*
 * Draws a frame's instances into images, either one image per view or one large image of square
 * tiles with one camera per tile. Adding meshes, textures and materials fills vectors in the
 * shared State, and the ids handed out are indices into them. render() checks the frame, plans
 * shadows, picks pipelines and then records one view at a time, from shadow maps to tone mapping.
 * render_batch() folds the worlds' copies and draws them by dynamic offsets. Both wait for the
 * device before returning, which lets buffers, descriptor sets and textures be rewritten between
 * calls.
 */
#include "velor_pbr/renderer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/dynamic_uniforms.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/bounding_sphere.hpp"
#include "velor_pbr/embedded_shaders.hpp"
#include "velor_pbr/gpu_records.hpp"
#include "velor_pbr/shadow_plan.hpp"
#include "velor_pbr/temporal_jitter.hpp"
#include "velor_pbr/tonemap.hpp"
#include "descriptor_writes.hpp"
#include "deferred/gbuffer.hpp"
#include "deferred/temporal_aa.hpp"
#include "pass_recording.hpp"
#include "ssao/ssao_chain.hpp"
#include "env_prefilter/prefilter_passes.hpp"
#include "env_prefilter/uniform_cubes.hpp"
#include "ssgi/ssgi_chain.hpp"
#include "view_records.hpp"
#include "outputs/linearizer.hpp"

namespace velor_pbr {
namespace {

// Surfaces that let light through, from behind or from their back side.
bool transmits(const Material& m) { return m.specular_transmission > 0.0f || m.diffuse_transmission > 0.0f; }

// Surfaces that show what lies behind them: drawn after the rest, back to
// front, without writing depth.
bool drawn_over(const Material& m) {
    // Both the draw order and the pipelines' depth writes follow this answer, so the two cannot
    // disagree about a material.
    return m.alpha_mode == AlphaMode::Blend || m.alpha_mode == AlphaMode::Multiply || transmits(m);
}

// How a lit surface meets what lies behind it; transmission without a
// second blend colour lets it through grey.
velor_gpu::Blend lit_blend(const Material& m, bool dual_source) {
    // Transmission is tested first and overrides the alpha mode, so a transmitting material with
    // AlphaMode::Multiply is not drawn with the multiply blend.
    if (transmits(m)) return dual_source ? velor_gpu::Blend::Transmit : velor_gpu::Blend::PremultipliedAlpha;
    if (m.alpha_mode == AlphaMode::Multiply) return velor_gpu::Blend::Multiply;
    return m.alpha_mode == AlphaMode::Blend ? velor_gpu::Blend::PremultipliedAlpha : velor_gpu::Blend::None;
}

// A G-buffer keeps one reflectance: a tinted one is lit forward.
bool lit_forward(const Material& m) { return m.specular_tint != std::array<float, 3>{1.0f, 1.0f, 1.0f}; }

using velor_gpu::Buffer;
using velor_gpu::Image;
using velor_gpu::ImageDesc;
using velor_gpu::SetLayoutBinding;

constexpr std::string_view kTarget = "velor_pbr::renderer";
// Lit colour stays in half floats so that values above 1 reach tone mapping.
constexpr VkFormat kHdrFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat kDepthFormat = kViewDepthFormat;
constexpr VkFormat kOutputFormat = kViewImageFormat;
constexpr VkFormat kBatchColorFormat = VK_FORMAT_R8G8B8A8_UNORM;  // sRGB-encoded by the batch shader
// The bound for texture sides in this file. A side of 16384 has 15 mip levels, which matches the
// level limit in level_sizes() and add_cube_texture().
constexpr uint32_t kMaxViewSide = 16384;
constexpr uint32_t kMaterialSetsPerPool = 64;
// Render calls a texture outlives unasked: a camera drawn in a later call of
// the same frame (views split by environment light, say) keeps its histories.
constexpr uint32_t kHistoryIdleCalls = 8;

// A mesh on the device together with the sphere used for shadow coverage, far-plane culling and
// sorting.
struct GpuMesh : MeshBuffers {
    BoundingSphere bounds;  // in the mesh's frame
};

// The material as given is kept beside its uniform buffer and set, because pipelines are chosen
// from it at each draw and write_material() fills the buffer and set again from it.
struct GpuMaterial {
    Material material;
    Buffer uniform;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

// A material's texture slots in the order of their set bindings (from 1), with
// the flag that tells the shaders the slot is filled.
struct TextureSlot {
    // A pointer to member, so that one loop can visit the texture fields of any material.
    std::optional<TextureId> Material::*texture;
    uint32_t flag;
};
// Entry i is bound at binding i + 1, so the order here has to match both the shaders and the
// material layout made in Renderer::create().
constexpr TextureSlot kTextureSlots[] = {{&Material::base_color_texture, kMaterialBaseTexture},
                                         {&Material::metallic_roughness_texture, kMaterialMetallicRoughnessTexture},
                                         {&Material::emissive_texture, kMaterialEmissiveTexture},
                                         {&Material::normal_texture, kMaterialNormalTexture},
                                         {&Material::detail_normal_texture, kMaterialDetailNormalTexture}};
constexpr uint32_t kTextureSlotCount = std::size(kTextureSlots);

// Selects shader defines, colour targets and depth state in mesh_pipeline(). GBuffer and Motion
// also take the larger push constants that hold the previous model matrix.
enum class MeshPass { Shadow, Prepass, Lit, Transparent, GBuffer, Motion };
constexpr VkFormat kRevealageFormat = VK_FORMAT_R16_SFLOAT;

std::string_view tonemap_define(ToneMapping mapping) {
    switch (mapping) {
        case ToneMapping::None: return "TONEMAP_NONE";
        case ToneMapping::AcesFitted: return "TONEMAP_ACES_FITTED";
    }
    // Reached only by a value outside the enumeration, which is then shown without a curve.
    return "TONEMAP_NONE";
}

// One draw of a mesh pass: the pipeline bound when it changes, then the view's
// set at its record's offset and the material's set.
void record_draw(VkCommandBuffer commands, const velor_gpu::Pipeline& pipeline, VkPipeline& bound,
                 VkDescriptorSet view_set, uint32_t view_offset, VkDescriptorSet material_set,
                 std::span<const std::byte> constants, const MeshBuffers& mesh) {
    // Binding a pipeline is skipped when the last draw used the same one; the caller starts a pass
    // with a null handle so that its first draw binds.
    if (pipeline.pipeline != bound) {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
        bound = pipeline.pipeline;
    }
    // View at set 0, material at set 1. Only the view set has a dynamic uniform buffer, hence the
    // single offset.
    const VkDescriptorSet sets[] = {view_set, material_set};
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 2, sets, 1, &view_offset);
    // The stages and size must agree with the push constant range of the pipeline's layout, so the
    // caller picks the constants to suit the pass.
    vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       static_cast<uint32_t>(constants.size()), constants.data());
    record_mesh(commands, mesh);
}

// A view's lights: those that reach an instance it draws, in frame order, so
// that each world's lights stay together. Each instance reads a window of
// kMaxLights of them from its first (its base), one bit per light; lights
// past the window are left out of that instance with a warning.
struct ViewLights {
    std::vector<uint32_t> frame_index;  // the view's light l is frame light frame_index[l]
    std::vector<uint32_t> base;         // per frame instance
    std::vector<uint32_t> mask;         // per frame instance, bit b: light base + b
};

bool light_reaches(const Light& light, const LayerMask& instance_layers) {
    // A light without layers reaches all instances.
    return light.layers.empty() || light.layers.intersects(instance_layers);
}

// Works in three passes: mark the frame lights that reach at least one drawn instance, number the
// marked ones in frame order, then give each instance a base and mask in those numbers. If frame
// lights 2, 5 and 7 are marked and an instance is reached by 5 and 7, frame_index is {2, 5, 7},
// its base is 1 and its mask is 0b11.
template <class Drawn>
ViewLights view_lights(std::span<const Light> lights, std::span<const LayerMask> instance_layers, Drawn drawn) {
    ViewLights out;
    // Instances that are not drawn keep base 0 and mask 0, so the arrays can be indexed by any
    // frame instance.
    out.base.assign(instance_layers.size(), 0);
    out.mask.assign(instance_layers.size(), 0);
    std::vector<bool> used(lights.size(), false);
    for (size_t i = 0; i < instance_layers.size(); ++i) {
        if (!drawn(i)) continue;
        for (size_t l = 0; l < lights.size(); ++l) used[l] = used[l] || light_reaches(lights[l], instance_layers[i]);
    }
    std::vector<uint32_t> view_index(lights.size(), 0);
    for (size_t l = 0; l < lights.size(); ++l) {
        if (!used[l]) continue;
        view_index[l] = static_cast<uint32_t>(out.frame_index.size());
        out.frame_index.push_back(static_cast<uint32_t>(l));
    }
    size_t most = 0;
    for (size_t i = 0; i < instance_layers.size(); ++i) {
        if (!drawn(i)) continue;
        bool first = true;
        size_t count = 0;
        for (size_t l = 0; l < lights.size(); ++l) {
            if (!used[l] || !light_reaches(lights[l], instance_layers[i])) continue;
            ++count;
            // The first light that reaches the instance opens its window. Later ones have larger
            // view numbers, so the subtraction below cannot wrap.
            if (first) out.base[i] = view_index[l];
            first = false;
            const uint32_t bit = view_index[l] - out.base[i];
            // The mask has 32 bits, so kMaxLights may not exceed 32. A light beyond the window
            // sets no bit.
            if (bit < Renderer::kMaxLights) out.mask[i] |= 1u << bit;
        }
        // Fewer bits than reaching lights means some fell outside the window. The largest such
        // count is kept so that one warning covers the whole view instead of one per instance.
        if (std::popcount(out.mask[i]) < static_cast<int>(count)) most = std::max(most, count);
    }
    if (most > 0) velor_log::warn(kTarget, fmt::runtime(kTooManyLights), most, Renderer::kMaxLights);
    return out;
}

// The shaders and the shadow plan take a unit direction; none at all shines down.
Vec3 unit_light_direction(Vec3 direction) {
    const float length = korvane_math::norm(direction);
    // Below 1e-12 the length is treated as zero, since dividing by it would give infinite or
    // undefined components.
    return length > 1e-12f ? (1.0f / length) * direction : Vec3{{0.0f, 0.0f, -1.0f}};
}

// A screen-space pass reads the depth the frame's draws are writing: the
// attachment is sampled for the pass and given back to the draws after it.
template <class Pass>
void record_reading_depth(VkCommandBuffer commands, VkImage depth, Pass& pass) {
    velor_gpu::transition(commands, depth, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    pass.record(commands);
    velor_gpu::transition(commands, depth, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
}

}  // namespace

std::array<uint8_t, 4> RenderedImage::pixel(uint32_t x, uint32_t y) const {
    // The index is widened before the multiplication so that large images do not overflow 32 bits.
    // x and y must lie inside the image; they are not checked.
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// What a temporally anti-aliased view keeps between render calls.
struct TemporalHistory {
    // The size is kept to detect a resized view, whose old history no longer matches pixel for
    // pixel.
    uint32_t width = 0;
    uint32_t height = 0;
    // Zero means the slot has not been drawn: render_count is raised before the first view is, so
    // a real call stores at least 1.
    uint64_t last_render = 0;
    uint32_t frame = 0;  // of the anti-aliasing
    Mat4 view_projection = Mat4::identity();  // unjittered
    std::vector<Mat4> models;  // the frame's instances, world offsets applied
};

// Everything the renderer owns between calls. Members are built in the order written here, and the
// pipeline cache takes the shader library, so shaders has to stay above pipelines.
struct Renderer::State {
    velor_gpu::Device& device;
    RendererOptions options;
    velor_gpu::ShaderLibrary shaders;
    velor_gpu::SetLayoutCache set_layouts;
    velor_gpu::SamplerCache samplers;
    velor_gpu::PipelineCache pipelines;
    velor_gpu::TextureCache targets;
    velor_gpu::DynamicUniforms uniforms;
    std::vector<GpuMesh> meshes;
    std::vector<Image> textures;
    std::vector<GpuMaterial> materials;
    std::vector<VkDescriptorPool> material_pools;
    // Starts at the full count so that the first material opens the first pool without a special
    // case.
    uint32_t material_sets_in_last_pool = kMaterialSetsPerPool;
    // Holds the descriptor sets of one view in render(), which resets it before the next view.
    // render_batch() makes a pool of its own, since its number of sets follows the number of
    // cameras.
    VkDescriptorPool frame_pool = VK_NULL_HANDLE;
    Image white;
    Image black_cube;  // the environment maps of frames without one
    Image no_shadow;  // bound while the shadow map itself is drawn: sampling a target stalls every draw
    // Shared by render() and render_batch(). The contents are valid only until the next view or
    // batch writes them, which is possible because each submission is waited for.
    Buffer lights;
    Buffer shadow_projections;
    // The CPU reads the finished image from here. It grows to the largest view drawn and is
    // reused.
    Buffer readback;
    std::optional<outputs::ColorLinearizer> color_linearizer;  // made by the first batch render
    Buffer batch_flat;
    Buffer batch_readback;
    Buffer batch_zbuffer;
    Buffer batch_near;
    Buffer batch_views;   // the batch view table
    Buffer batch_meshes;  // the batch mesh table
    VkDescriptorSetLayout batch_view_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout batch_mesh_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout view_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout material_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout tonemap_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout composite_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout gbuffer_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout occlusion_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout temporal_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout screen_space_light_layout = VK_NULL_HANDLE;  // the chain's result and settings
    std::vector<TemporalHistory> temporal_histories;  // by the view's history slot
    // The instances' models when a view with screen-space light but without
    // anti-aliasing was last drawn, by its history slot.
    std::vector<std::vector<Mat4>> screen_space_models;
    std::unique_ptr<ssgi::Chain> screen_space_light;  // made by the first view that asks for it
    bool screen_space_light_unsupported = false;       // too few storage images a stage: warned once
    std::unique_ptr<ssao::Chain> ambient_occlusion;    // made by the first view that asks for it
    bool ambient_occlusion_unsupported = false;        // too few storage images a stage: warned once
    std::unique_ptr<env_prefilter::Passes> env_prefilter;  // made by the first panorama
    // Environment cubes whose work waits for the next frame's commands, by their two textures.
    struct PendingCubes {
        // A callable that records the work into the command buffer it is given. It owns what that
        // work reads, so it must live until the commands have finished.
        env_prefilter::CubeRecording record;
        TextureId diffuse;
        TextureId specular;
    };
    std::vector<PendingCubes> pending_cubes;
    // Counts render() calls, not views. Views without a history slot use it to tell whether their
    // history comes from the call just before.
    uint64_t render_count = 0;

    State(velor_gpu::Device& d, const RendererOptions& o)
        : device(d), options(o), set_layouts(d), samplers(d), pipelines(d, shaders), targets(d, kHistoryIdleCalls), uniforms(d) {}

    ~State() {
        // Pools may be destroyed only when no submitted work uses their sets. The members, and
        // with them the buffers and images, are destroyed after this body and profit from the same
        // wait.
        vkDeviceWaitIdle(device.handle());
        for (VkDescriptorPool pool : material_pools) vkDestroyDescriptorPool(device.handle(), pool, nullptr);
        if (frame_pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device.handle(), frame_pool, nullptr);
    }

    // Keeps an environment's two cubes as textures, the specular one last;
    // the job's work goes into the next frame's commands.
    PrefilteredEnvironment add_environment(env_prefilter::CubeJob&& job) {
        textures.push_back(std::move(job.cubes.diffuse));
        textures.push_back(std::move(job.cubes.specular));
        const auto specular = static_cast<TextureId>(textures.size() - 1);
        // The ids are stored rather than references to the images, because textures may move its
        // elements as later ones are added. The diffuse cube sits one before the specular one.
        pending_cubes.push_back(PendingCubes{std::move(job.record), specular - 1, specular});
        return PrefilteredEnvironment{specular - 1, specular};
    }

    // The waiting environment jobs, ahead of the frame's first view.
    void record_pending_cubes(VkCommandBuffer commands) {
        // The list is left as it is here; it may be emptied only after the commands have run,
        // through release_recorded_cubes().
        for (const PendingCubes& job : pending_cubes) job.record(commands, textures[job.diffuse], textures[job.specular]);
    }
    // After the frame's commands have run: what the jobs read is released.
    void release_recorded_cubes(size_t recorded) {
        // Only the first recorded entries go: the count was taken before the submission, so it
        // names the jobs whose commands have completed.
        pending_cubes.erase(pending_cubes.begin(), pending_cubes.begin() + static_cast<std::ptrdiff_t>(recorded));
    }

    VkDescriptorSet allocate_material_set() {
        // Material sets are not freed one by one, so a full pool is simply followed by a new one.
        // The 65th material opens the second pool.
        if (material_sets_in_last_pool == kMaterialSetsPerPool) {
            const VkDescriptorPoolSize sizes[] = {
                {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kMaterialSetsPerPool},
                {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kTextureSlotCount * kMaterialSetsPerPool}};
            VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
            info.maxSets = kMaterialSetsPerPool;
            info.poolSizeCount = 2;
            info.pPoolSizes = sizes;
            VkDescriptorPool pool = VK_NULL_HANDLE;
            velor_gpu::check(vkCreateDescriptorPool(device.handle(), &info, nullptr, &pool), "vkCreateDescriptorPool");
            material_pools.push_back(pool);
            material_sets_in_last_pool = 0;
        }
        // Counted before the allocation, which then comes from the newest pool.
        ++material_sets_in_last_pool;
        return allocate_set(material_pools.back(), material_layout);
    }

    VkDescriptorSet allocate_set(VkDescriptorPool pool, VkDescriptorSetLayout layout) {
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = pool;
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        velor_gpu::check(vkAllocateDescriptorSets(device.handle(), &info, &set), "vkAllocateDescriptorSets");
        return set;
    }

    // Writes the record and rebinds the textures of a material that already has its buffer and
    // set. Nothing on the device may be using either at that moment; the callers rely on the
    // renderer waiting for each submission.
    void write_material(GpuMaterial& gpu) {
        const Material& m = gpu.material;
        // Value-initialised, so that members not assigned below reach the shaders as zeros.
        MaterialRecord record{};
        record.base_color = m.base_color;
        record.emissive = m.emissive;
        record.params = {m.metallic, m.perceptual_roughness, m.reflectance, m.alpha_cutoff};
        record.uv_linear = m.uv_linear;
        record.uv_offset = {m.uv_offset[0], m.uv_offset[1], 0.0f, 0.0f};
        record.detail = m.detail;
        record.specular_tint = {m.specular_tint[0], m.specular_tint[1], m.specular_tint[2], 0.0f};
        record.transmission = {m.specular_transmission, m.diffuse_transmission, m.ior, 0.0f};
        uint32_t flags = 0;
        if (m.unlit) flags |= kMaterialUnlit;
        for (const TextureSlot& slot : kTextureSlots) {
            // The flag tells the shaders whether a slot holds a real texture, because an empty
            // slot still has the white image bound.
            if (m.*slot.texture) flags |= slot.flag;
        }
        if (m.double_sided) flags |= kMaterialDoubleSided;
        if (m.alpha_mode == AlphaMode::Mask) flags |= kMaterialAlphaMask;
        if (m.flip_normal_green) flags |= kMaterialFlipNormalGreen;
        // The second number passes lighting_pass_id through to the shaders unchanged.
        record.flags = {flags, m.lighting_pass_id, 0, 0};
        gpu.uniform.write(0, std::as_bytes(std::span(&record, 1)));

        const VkSampler sampler = samplers.get({});
        const auto image_info = [&](const std::optional<TextureId>& id) {
            // A descriptor must name a valid image even when the shader does not use it, so an
            // empty slot gets white, which also leaves a multiplied value unchanged.
            const Image& image = id ? textures[*id] : white;
            return VkDescriptorImageInfo{sampler, image.view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        };
        const VkDescriptorBufferInfo buffer_info{gpu.uniform.handle(), 0, sizeof(MaterialRecord)};
        // Stays in scope until vkUpdateDescriptorSets() returns, as the writes only point at these
        // entries.
        VkDescriptorImageInfo images[kTextureSlotCount];
        for (uint32_t i = 0; i < kTextureSlotCount; ++i) images[i] = image_info(m.*kTextureSlots[i].texture);
        VkWriteDescriptorSet writes[kTextureSlotCount + 1]{};
        for (uint32_t i = 0; i < kTextureSlotCount + 1; ++i) {
            writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[i].dstSet = gpu.set;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
            // Binding 0 is the record and bindings 1 to kTextureSlotCount are the textures, which
            // is why images is read at i - 1 below.
            writes[i].descriptorType = i == 0 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                              : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            if (i == 0) {
                writes[i].pBufferInfo = &buffer_info;
            } else {
                writes[i].pImageInfo = &images[i - 1];
            }
        }
        vkUpdateDescriptorSets(device.handle(), kTextureSlotCount + 1, writes, 0, nullptr);
    }

    // Catches bad texture ids before write_material() indexes textures with them. Empty slots
    // pass, and the first slot that fails decides the message.
    velor_utils::Result<void> check_material(const Material& m) const {
        for (const TextureSlot& slot : kTextureSlots) {
            const std::optional<TextureId>& id = m.*slot.texture;
            if (id && *id >= textures.size()) {
                return velor_utils::error(fmt::format(fmt::runtime(kUnknownTexture), *id));
            }
            // The material's samplers are two-dimensional, so a cube, though a valid id, cannot be
            // bound to them.
            if (id && textures[*id].desc().cube) return velor_utils::error(fmt::format(fmt::runtime(kNotA2d), *id));
        }
        return {};
    }

    // A view set's bindings: the view records, the lights, the shadow map, the
    // environment's diffuse and specular cubes (black without one), the
    // shadow projections, the probes' diffuse and specular cubes (black past the frame's) and the shadow map's
    // depths again, read as depths (the casters' distance that widens a sphere light's penumbrae).
    void write_view_set(VkDescriptorSet set, const Frame& frame, const VkDescriptorBufferInfo& light_info,
                        VkImageView shadow_map) {
        // The range is a single ViewRecord; the dynamic offset given with each draw chooses the
        // record. This allows one set to serve the view and, in the shadow passes, one record per
        // shadow layer.
        const VkDescriptorBufferInfo uniform_info{uniforms.buffer(), 0, sizeof(ViewRecord)};
        const VkDescriptorBufferInfo projection_info{shadow_projections.handle(), 0, VK_WHOLE_SIZE};
        // Depth is reversed, larger being nearer, so a point is lit when its depth is greater than
        // or equal to the stored one. The compare operation has to turn around together with the
        // depth convention.
        const VkDescriptorImageInfo shadow_info{
            samplers.get({.filter = VK_FILTER_NEAREST, .address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                          .compare = true, .compare_op = VK_COMPARE_OP_GREATER_OR_EQUAL}),
            shadow_map, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo shadow_depth_info{
            samplers.get({.filter = VK_FILTER_NEAREST, .address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE}), shadow_map,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // Clamping keeps filtering at a face's border from picking up texels of its opposite edge.
        const VkSampler cube_sampler = samplers.get({.address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE});
        const VkDescriptorImageInfo cube_infos[2] = {
            {cube_sampler, (frame.environment ? textures[frame.environment->diffuse_map] : black_cube).view(),
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
            {cube_sampler, (frame.environment ? textures[frame.environment->specular_map] : black_cube).view(),
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
        // The descriptor arrays have a fixed length and each element needs a valid image. With two
        // probes, elements 0 and 1 hold their cubes and the rest hold the black one.
        VkDescriptorImageInfo probe_infos[2][kMaxLightProbes];
        for (uint32_t p = 0; p < kMaxLightProbes; ++p) {
            const bool used = p < frame.probes.size();
            probe_infos[0][p] = {cube_sampler, (used ? textures[frame.probes[p].light.diffuse_map] : black_cube).view(),
                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            probe_infos[1][p] = {cube_sampler, (used ? textures[frame.probes[p].light.specular_map] : black_cube).view(),
                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        }
        VkWriteDescriptorSet writes[9]{};
        // Fields that the bindings share are set here; type, resource and the probes' count
        // follow. The numbers and types must match view_layout in Renderer::create().
        for (uint32_t b = 0; b < 9; ++b) {
            writes[b] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[b].dstSet = set;
            writes[b].dstBinding = b;
            writes[b].descriptorCount = 1;
        }
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        writes[0].pBufferInfo = &uniform_info;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[1].pBufferInfo = &light_info;
        writes[2].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[2].pImageInfo = &shadow_info;
        for (uint32_t b = 3; b < 5; ++b) {
            writes[b].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            writes[b].pImageInfo = &cube_infos[b - 3];
        }
        writes[5].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[5].pBufferInfo = &projection_info;
        for (uint32_t b = 6; b < 8; ++b) {
            writes[b].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            // Overrides the count of 1: bindings 6 and 7 are arrays, one for the diffuse cubes and
            // one for the specular cubes.
            writes[b].descriptorCount = kMaxLightProbes;
            writes[b].pImageInfo = probe_infos[b - 6];
        }
        writes[8].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[8].pImageInfo = &shadow_depth_info;
        vkUpdateDescriptorSets(device.handle(), 9, writes, 0, nullptr);
    }

    static void set_vertex_layout(velor_gpu::GraphicsPipelineDesc& desc) {
        // Taking offsets with offsetof lets Vertex be rearranged freely, while the locations 0 to
        // 3 are a contract with the vertex shaders.
        desc.vertex_stride = sizeof(Vertex);
        desc.attributes = {{0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)},
                           {1, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, normal)},
                           {2, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)},
                           {3, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(Vertex, tangent)}};
    }

    // The batched draw of a material: the batch tables at sets 2 and 3, the
    // tile's finished colour into the rgba8unorm target. Culled by the raster
    // on the winding as given, as the single-camera passes cull it: a mesh
    // under a mirroring transform comes turned over (scene.hpp).
    velor_utils::Result<velor_gpu::Pipeline> batch_pipeline(const Material& material, ToneMapping mapping) {
        velor_gpu::GraphicsPipelineDesc desc;
        desc.vertex_shader = "batch.vert";
        desc.fragment_shader = "pbr.frag";
        set_vertex_layout(desc);
        // The order gives the set numbers, and render_batch() binds its four sets in the same
        // order.
        desc.set_layouts = {view_layout, material_layout, batch_view_layout, batch_mesh_layout};
        desc.defines = {{"BATCH"}, {std::string(tonemap_define(mapping))}};
        // Double-sided materials show their back faces, so nothing may be culled for them.
        desc.cull = material.double_sided ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
        desc.depth_format = kDepthFormat;
        desc.depth_bias_constant = material.depth_bias;
        add_transmission_defines(desc, material);
        // The batch draws with the same blend choice as the forward pass, but straight into the
        // finished eight-bit colour.
        desc.color_targets = {{kBatchColorFormat, lit_blend(material, device.dual_source_blend())}};
        // A surface that shows what is behind it must not hide later surfaces, so it leaves the
        // depth untouched.
        desc.depth_write = !drawn_over(material);
        return pipelines.get(desc);
    }

    void add_transmission_defines(velor_gpu::GraphicsPipelineDesc& desc, const Material& material) const {
        // The shader variant and lit_blend() both depend on transmits() and on the dual-source
        // support. They must stay in step, since Blend::Transmit needs the second colour output
        // that DUAL_SOURCE asks for.
        if (!transmits(material)) return;
        desc.defines.push_back({"TRANSMISSION"});
        if (device.dual_source_blend()) desc.defines.push_back({"DUAL_SOURCE"});
    }

    // Builds the pipeline description for one pass and fetches it from the cache. material may be
    // null for passes that do not read it, but Lit dereferences it. prepassed says that this
    // surface's depth is already in the attachment, which turns the depth test to equality.
    velor_utils::Result<velor_gpu::Pipeline> mesh_pipeline(MeshPass pass, VkSampleCountFlagBits samples,
                                                           const Material* material, bool prepassed) {
        velor_gpu::GraphicsPipelineDesc desc;
        desc.vertex_shader = "mesh.vert";
        set_vertex_layout(desc);
        desc.set_layouts = {view_layout, material_layout};
        // Both passes write motion, for which the shader needs the instance's earlier model matrix
        // in the push constants.
        const bool with_motion = pass == MeshPass::GBuffer || pass == MeshPass::Motion;
        desc.push_constant_bytes = with_motion ? sizeof(MotionDrawConstants) : sizeof(DrawConstants);
        desc.depth_format = kDepthFormat;
        desc.samples = samples;
        desc.cull = material != nullptr && material->double_sided ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
        // The prepass and the lit pass share the bias, so that their depths stay equal.
        if (pass != MeshPass::Shadow && material != nullptr) desc.depth_bias_constant = material->depth_bias;
        if (pass == MeshPass::Transparent) {
            desc.fragment_shader = "pbr.frag";
            desc.defines = {{"OIT"}};
            desc.color_targets = {{kHdrFormat, velor_gpu::Blend::Additive},
                                  {kRevealageFormat, velor_gpu::Blend::Revealage}};
            // Transparent surfaces are accumulated in any order, so none may hide another; they
            // are only tested against the depth of the opaque ones.
            desc.depth_write = false;
        } else if (pass == MeshPass::Lit) {
            desc.fragment_shader = "pbr.frag";
            const bool over = drawn_over(*material);
            add_transmission_defines(desc, *material);
            desc.color_targets = {{kHdrFormat, lit_blend(*material, device.dual_source_blend())}};
            // With a prepass the depth is final already, and surfaces drawn over others do not
            // write it in either case.
            desc.depth_write = !over && !prepassed;
            // The equality test shades just the nearest surface of each pixel. A drawn-over
            // surface has no depth of its own in the attachment and would fail it, so it keeps the
            // normal test; GREATER means nearer with reversed depth.
            desc.depth_compare = prepassed && !over ? VK_COMPARE_OP_EQUAL : VK_COMPARE_OP_GREATER;
        } else if (pass == MeshPass::GBuffer) {
            desc.fragment_shader = "pbr.frag";
            desc.defines = {{"GBUFFER"}};
            desc.color_targets = deferred::gbuffer_color_targets();
            desc.depth_write = !prepassed;
            // As in the lit pass: equality after a prepass, nearer-wins without one.
            desc.depth_compare = prepassed ? VK_COMPARE_OP_EQUAL : VK_COMPARE_OP_GREATER;
        } else if (pass == MeshPass::Motion) {
            // It writes the view's depth, which the lit pass then tests for equality.
            desc.fragment_shader = "pbr.frag";
            desc.defines = {{"MOTION"}};
            desc.color_targets = deferred::motion_color_targets();
        } else {
            // Shared by Prepass and Shadow, which need no colour targets.
            desc.defines = {{"DEPTH_ONLY"}};
            // Both sides of a surface cast a shadow, whatever its material says about culling.
            if (pass == MeshPass::Shadow) desc.cull = VK_CULL_MODE_NONE;
        }
        return pipelines.get(desc);
    }
};

Renderer::Renderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, as the destructor of its unique_ptr requires.
Renderer::~Renderer() = default;

velor_utils::Result<std::unique_ptr<Renderer>> Renderer::create(velor_gpu::Device& device,
                                                                const RendererOptions& options) {
    // Owned locally until the end, so an early return releases whatever has been made so far.
    auto state = std::make_unique<State>(device, options);
    // Has to precede the first pipeline, which looks its shaders up in this library.
    add_embedded_shaders(state->shaders);
    constexpr VkShaderStageFlags kGraphics = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // Must list the same bindings, types and counts as State::write_view_set().
    state->view_layout =
        state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, kGraphics},
                                {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kGraphics},
                                {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                {5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kGraphics},
                                {6, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxLightProbes, kGraphics},
                                {7, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxLightProbes, kGraphics},
                                {8, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics}});
    // One uniform buffer and five samplers, the same count as kTextureSlots. A further slot needs
    // a further binding here.
    state->material_layout = state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kGraphics},
                                                     {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                                     {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                                     {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                                     {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                                     {5, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics}});
    state->composite_layout =
        state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
                                {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}});
    state->gbuffer_layout = state->set_layouts.get(deferred::gbuffer_set_layout());
    state->occlusion_layout = state->set_layouts.get(deferred::occlusion_set_layout());
    state->temporal_layout = state->set_layouts.get(deferred::temporal_set_layout());
    state->screen_space_light_layout = state->set_layouts.get(deferred::screen_space_light_set_layout());
    // Binding 0 is the HDR colour and binding 1 a cube for the sky. The background fill uses the
    // same layout.
    state->tonemap_layout =
        state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
                                {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}});
    state->batch_view_layout =
        state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT}});
    // Visible to both stages, unlike the view table, which only the vertex stage reads.
    state->batch_mesh_layout = state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, kGraphics}});

    state->white = Image(device, ImageDesc{.usage = VK_IMAGE_USAGE_SAMPLED_BIT});
    // Receives no upload: images are zeroed when made, which already gives black.
    state->black_cube = Image(device, ImageDesc{.layers = 6, .format = VK_FORMAT_R32G32B32A32_SFLOAT,
                                                .usage = VK_IMAGE_USAGE_SAMPLED_BIT, .cube = true});
    // A single layer of zero depth, the far end under reversed depth, so a comparison against it
    // finds every point lit. It is made as an array because the shaders' shadow map is one.
    state->no_shadow =
        Image(device, ImageDesc{.format = kDepthFormat, .usage = VK_IMAGE_USAGE_SAMPLED_BIT, .array = true});
    const uint8_t white[] = {255, 255, 255, 255};
    velor_gpu::upload_image(device, state->white, std::as_bytes(std::span(white)));

    // Enough for the sets of one view, since the pool is reset before each. A view set alone takes
    // 4 + 2 * kMaxLightProbes samplers, and two such sets are allocated per view, so raising the
    // probe count calls for another look at these sizes.
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 64},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 128},
                                          {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2048},
                                          {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 16}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 128;
    pool_info.poolSizeCount = 4;
    pool_info.pPoolSizes = sizes;
    velor_gpu::check(vkCreateDescriptorPool(device.handle(), &pool_info, nullptr, &state->frame_pool),
                     "vkCreateDescriptorPool");

    // Compile the fixed pipelines now, so that a broken shader fails start-up.
    for (VkSampleCountFlagBits samples : {VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_4_BIT}) {
        // The default material drawn forward at one and at four samples is the common case. Other
        // variants are compiled when a view first needs them, and their errors come back from
        // render().
        const Material standard;
        auto lit = state->mesh_pipeline(MeshPass::Lit, samples, &standard, false);
        if (!lit) return velor_utils::error(lit.error());
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(state)));
}

// Checks first, so a rejected mesh changes nothing. The id is the index in meshes, and entries are
// not removed, so it stays valid for the renderer's life.
velor_utils::Result<MeshId> Renderer::add_mesh(const MeshData& mesh) {
    if (auto checked = check_mesh(mesh); !checked) return velor_utils::error(checked.error());
    State& s = *state_;
    MeshData tangents;
    // Points at the caller's mesh unless tangents have to be added; the copy is made only in that
    // case.
    const MeshData* source = &mesh;
    if (!mesh.has_tangents) {
        tangents = mesh;
        compute_tangents(tangents);
        source = &tangents;
    }
    // Only the vertices come from source. The indices are the caller's in both cases, so computing
    // tangents must not reorder or split vertices.
    GpuMesh gpu{upload_mesh(s.device, source->vertices, mesh.indices)};
    gpu.bounds = mesh_bounding_sphere(source->vertices);
    s.meshes.push_back(std::move(gpu));
    return static_cast<MeshId>(s.meshes.size() - 1);
}

namespace {

VkFormat texture_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Srgb: return VK_FORMAT_R8G8B8A8_SRGB;
        case TextureFormat::Rgba8Linear: return VK_FORMAT_R8G8B8A8_UNORM;
        case TextureFormat::Rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case TextureFormat::Bc3Srgb: return VK_FORMAT_BC3_SRGB_BLOCK;
        case TextureFormat::Bc3Linear: return VK_FORMAT_BC3_UNORM_BLOCK;
    }
    // Only a value outside the enumeration gets here.
    return VK_FORMAT_R8G8B8A8_SRGB;
}

// The bytes of each mip level; none when the level count cannot be.
std::vector<uint64_t> level_sizes(const TextureData& texture) {
    const bool blocks = texture.format == TextureFormat::Bc3Srgb || texture.format == TextureFormat::Bc3Linear;
    // Bytes per unit: 16 for a texel of four floats or for a 4 x 4 block, 4 for an eight-bit
    // texel.
    const uint64_t unit = texture.format == TextureFormat::Rgba32Float || blocks ? 16 : 4;
    std::vector<uint64_t> sizes;
    // An empty result marks an impossible level count. The bound also keeps the shifts below well
    // under 32 bits.
    if (texture.mip_levels == 0 || texture.mip_levels > 15) return sizes;
    for (uint32_t level = 0; level < texture.mip_levels; ++level) {
        // Each side halves and stops at 1, so a 4 x 1 image has levels 4 x 1, 2 x 1 and 1 x 1.
        uint64_t w = std::max(texture.width >> level, 1u);
        uint64_t h = std::max(texture.height >> level, 1u);
        if (blocks) {
            // Partly covered blocks count as whole: a 10 x 10 image needs 3 x 3 blocks, 144 bytes,
            // and its 5 x 5 level 2 x 2 blocks, 64 bytes.
            w = (w + 3) / 4;
            h = (h + 3) / 4;
        }
        sizes.push_back(w * h * unit);
    }
    return sizes;
}

// Validates the description against the number of bytes given, then uploads all levels in one go.
// Nothing is created when the check fails.
velor_utils::Result<Image> texture_image(velor_gpu::Device& device, const TextureData& texture) {
    const std::vector<uint64_t> sizes = level_sizes(texture);
    uint64_t needed = 0;
    for (uint64_t size : sizes) needed += size;
    // The last level may not go past the one where the longer side reaches 1: a side of 8 allows
    // four levels, since 8 >> 3 = 1. The test for an empty list comes first, as size() - 1 would
    // wrap.
    const bool levels_fit = !sizes.empty() && ((std::max(texture.width, texture.height) >> (sizes.size() - 1)) >= 1);
    // The byte count must match exactly; more bytes are refused as well as fewer, since they point
    // to a wrong size or format.
    if (texture.width == 0 || texture.height == 0 || texture.width > kMaxViewSide || texture.height > kMaxViewSide ||
        !levels_fit || needed != texture.pixels.size()) {
        return velor_utils::error(fmt::format(fmt::runtime(kTextureSize), texture.width, texture.height,
                                              texture.mip_levels, needed, texture.pixels.size()));
    }
    ImageDesc desc;
    desc.width = texture.width;
    desc.height = texture.height;
    desc.mip_levels = texture.mip_levels;
    desc.format = texture_format(texture.format);
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    return velor_gpu::upload_new_image(device, desc, std::as_bytes(std::span(texture.pixels)), sizes);
}

}  // namespace

velor_utils::Result<void> Renderer::replace_texture(TextureId id, const TextureData& texture) {
    State& s = *state_;
    // A cube id is refused too: this function builds two-dimensional images, and frames use that
    // id as a cube.
    if (id >= s.textures.size() || s.textures[id].desc().cube) {
        return velor_utils::error(fmt::format(fmt::runtime(kUnknownTexture), id));
    }
    // Built before the old image is touched, so a failure leaves the texture as it was.
    auto image = texture_image(s.device, texture);
    if (!image) return velor_utils::error(image.error());
    // No frame is in flight: render waits for its work before returning.
    s.textures[id] = std::move(*image);
    // The descriptor sets still name the view of the image just replaced. Each material that uses
    // this id has to be written again before the next draw.
    for (GpuMaterial& material : s.materials) {
        const Material& m = material.material;
        // An empty slot does not compare equal to an id, so it needs no test of its own.
        if (std::any_of(std::begin(kTextureSlots), std::end(kTextureSlots),
                        [&](const TextureSlot& slot) { return m.*slot.texture == id; })) {
            s.write_material(material);
        }
    }
    return {};
}

velor_utils::Result<TextureId> Renderer::add_texture(const TextureData& texture) {
    State& s = *state_;
    // The image joins the list only when it is complete, so a failure uses up no id.
    auto image = texture_image(s.device, texture);
    if (!image) return velor_utils::error(image.error());
    s.textures.push_back(std::move(*image));
    return static_cast<TextureId>(s.textures.size() - 1);
}

velor_utils::Result<TextureId> Renderer::add_cube_texture(const CubeTextureData& texture) {
    uint64_t floats = 0;
    // The order matters: the level count is known to be at least 1 before 1 is taken from it for
    // the shift.
    const bool levels_fit = texture.mip_levels >= 1 && texture.mip_levels <= 15 && (texture.size >> (texture.mip_levels - 1)) >= 1;
    if (levels_fit) {
        for (uint32_t level = 0; level < texture.mip_levels; ++level) {
            const uint64_t side = texture.size >> level;
            // Six faces of four floats per texel: size 2 with two levels needs 2 * 2 * 24 + 1 * 24
            // = 120 floats.
            floats += side * side * 6 * 4;
        }
    }
    // When the levels do not fit, floats is still 0, and the message reports that number.
    if (texture.size == 0 || texture.size > kMaxViewSide || !levels_fit || floats != texture.pixels.size()) {
        return velor_utils::error(fmt::format(fmt::runtime(kCubeTextureSize), texture.size, texture.mip_levels, floats,
                                              texture.pixels.size()));
    }
    State& s = *state_;
    std::vector<uint64_t> sizes;
    for (uint32_t level = 0; level < texture.mip_levels; ++level) {
        const uint64_t side = texture.size >> level;
        // The same count in bytes, 16 per texel. One entry covers the six faces of a level, so the
        // pixels must hold all faces of level 0 before those of level 1.
        sizes.push_back(side * side * 6 * 16);
    }
    s.textures.push_back(velor_gpu::upload_new_image(
        s.device,
        ImageDesc{.width = texture.size, .height = texture.size, .mip_levels = texture.mip_levels, .layers = 6,
                  .format = VK_FORMAT_R32G32B32A32_SFLOAT, .usage = VK_IMAGE_USAGE_SAMPLED_BIT, .cube = true},
        std::as_bytes(std::span(texture.pixels)), sizes));
    return static_cast<TextureId>(s.textures.size() - 1);
}

// Uploads the panorama, then queues the filtering; the returned ids can be used at once, but the
// cubes are filled at the start of the next submission of render() or render_batch().
velor_utils::Result<PrefilteredEnvironment> Renderer::prefilter_environment(const TextureData& panorama) {
    State& s = *state_;
    const uint32_t limit = s.device.properties().limits.maxImageDimension2D;
    // The equirect pass reads level 0 by texel loads, so it takes any of the
    // texture formats: byte and block texels load decoded, sRGB ones linear.
    const uint64_t bytes =
        panorama.width == 0 || panorama.height == 0
            ? 0
            : level_sizes(TextureData{panorama.width, panorama.height, panorama.format, {}, 1}).front();
    // The size limit is the device's own, not kMaxViewSide. Extra bytes are accepted here, and
    // only the first level's are uploaded.
    if (panorama.width == 0 || panorama.height == 0 || panorama.width > limit || panorama.height > limit ||
        panorama.pixels.size() < bytes) {
        return velor_utils::error(
            fmt::format(fmt::runtime(kBadPanorama), panorama.width, panorama.height, bytes, limit));
    }
    // Created on first use, so a renderer without panoramas does not pay for these passes. A
    // failed creation leaves the pointer empty, and the next call tries again.
    if (!s.env_prefilter) {
        auto passes = env_prefilter::Passes::create(s.device, s.shaders, s.pipelines, s.set_layouts, s.samplers);
        if (!passes) return velor_utils::error(passes.error());
        s.env_prefilter = std::move(*passes);
    }
    Image source =
        velor_gpu::upload_new_image(s.device,
                                    ImageDesc{.width = panorama.width,
                                              .height = panorama.height,
                                              .format = texture_format(panorama.format),
                                              .usage = VK_IMAGE_USAGE_SAMPLED_BIT},
                                    std::as_bytes(std::span(panorama.pixels).first(bytes)), std::span(&bytes, 1));
    // The source image moves into the job, as the queued commands read it long after this function
    // has returned.
    return s.add_environment(s.env_prefilter->job(std::move(source)));
}

velor_utils::Result<PrefilteredEnvironment> Renderer::fill_uniform_environment(const std::array<float, 4>& color) {
    State& s = *state_;
    // Needs no panorama and no prefilter passes, but its cubes are queued the same way and filled
    // with the next submission.
    auto job = env_prefilter::uniform_cubes_job(s.device, s.pipelines, color);
    if (!job) return velor_utils::error(job.error());
    return s.add_environment(std::move(*job));
}

velor_utils::Result<MaterialId> Renderer::add_material(const Material& material) {
    State& s = *state_;
    if (auto checked = s.check_material(material); !checked) return velor_utils::error(checked.error());
    GpuMaterial gpu;
    gpu.material = material;
    gpu.uniform = Buffer(s.device, sizeof(MaterialRecord), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
    // The buffer and the set must exist before write_material(), which fills the one and points
    // the other at it.
    gpu.set = s.allocate_material_set();
    // Writing before the move into materials is fine: the descriptor names the device buffer by
    // its handle, not the GpuMaterial object.
    s.write_material(gpu);
    s.materials.push_back(std::move(gpu));
    return static_cast<MaterialId>(s.materials.size() - 1);
}

velor_utils::Result<void> Renderer::set_material(MaterialId id, const Material& material) {
    State& s = *state_;
    if (id >= s.materials.size()) return velor_utils::error(fmt::format(fmt::runtime(kUnknownMaterial), id));
    // A refused material leaves the previous one in force.
    if (auto checked = s.check_material(material); !checked) return checked;
    // The previous frame has finished: render waits for its work.
    s.materials[id].material = material;
    // The buffer and set are reused, so the id and later draws are unaffected. Pipelines need no
    // update here, because they are chosen from the stored material for each view.
    s.write_material(s.materials[id]);
    return {};
}

// Renders the views one after another, each with its own submission that is waited for, and
// returns their images in the order of views. The per-instance matrices, layers and spheres are
// worked out once and shared by the views. overlay may be null; it is asked for each view whether
// it draws.
velor_utils::Result<std::vector<RenderedImage>> Renderer::render(const Frame& frame, std::span<const View> views,
                                                                 ViewOverlay* overlay) {
    State& s = *state_;
    // False for an id out of range as well, so check_frame() can refuse both cases with one
    // question.
    const auto is_cube = [&](TextureId id) { return id < s.textures.size() && s.textures[id].desc().cube; };
    // From here on mesh, material and texture ids are used as indices without further tests.
    if (auto checked = check_frame(frame, views, s.meshes.size(), s.materials.size(), is_cube); !checked) {
        return velor_utils::error(checked.error());
    }
    const auto offset_of = [&](uint32_t world) {
        // Worlds without an entry stay at the origin.
        return world < frame.world_offsets.size() ? frame.world_offsets[world] : Vec3::zero();
    };
    std::vector<Mat4> models;
    std::vector<LayerMask> instance_layers;
    models.reserve(frame.instances.size());
    for (const Instance& instance : frame.instances) {
        // The instance's own transform applies first and the world's offset after it. models,
        // instance_layers, spheres and frame.instances share one index throughout.
        models.push_back(compose(offset_of(instance.world), Quat::identity()) * instance.transform);
        instance_layers.push_back(render_layers_for_mesh(instance.world, instance.group));
    }
    // Each instance's bounding sphere in the frame.
    std::vector<BoundingSphere> spheres(frame.instances.size());
    for (size_t i = 0; i < frame.instances.size(); ++i) {
        spheres[i] = placed_sphere(models[i], s.meshes[frame.instances[i].mesh].bounds);
    }
    // Kept outside the loop over the views: a material's shadow pipeline does not depend on the
    // view, so it is looked up once per instance.
    std::vector<std::optional<velor_gpu::Pipeline>> shadow_pipelines(frame.instances.size());

    // Raised before any history is touched, so that 0 can mean a slot that has not been drawn.
    ++s.render_count;
    if (s.screen_space_light) s.screen_space_light->begin_frame();
    std::vector<RenderedImage> images;
    for (const View& view : views) {
        const auto view_index = static_cast<uint32_t>(&view - views.data());
        // Without a slot of its own a view is known by its position, so its history follows it
        // only while the order of the views stays the same.
        const uint32_t history_slot = view.history_slot.value_or(view_index);
        const Camera& camera = view.camera;
        // A camera without layers sees all instances.
        const auto sees = [&](size_t i) { return !camera.layers || camera.layers->intersects(instance_layers[i]); };
        // Only 4 turns multisampling on here; the other decisions in this loop test view.msaa
        // against 4 or 1 as well.
        const VkSampleCountFlagBits samples = view.msaa == 4 ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT;
        // A multisampled view has no G-buffer: it renders forward.
        const bool deferred_path = view.deferred && view.msaa == 1;
        // Temporal anti-aliasing of a single-sampled view; a forward one draws the motion-vector prepass for it.
        const bool temporal = view.temporal_anti_aliasing.has_value() && view.msaa == 1;
        // The deferred path writes motion with its G-buffer, so it does not need the extra pass.
        const bool motion_prepass = temporal && !deferred_path;

        // Bounding sphere of what the view sees: the shadow maps cover it.
        Vec3 low{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max()}};
        // Starting low at the maximum and high at its negative lets the first sphere set both.
        Vec3 high = -low;
        bool any = false;
        for (size_t i = 0; i < frame.instances.size(); ++i) {
            if (!sees(i)) continue;
            any = true;
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], spheres[i].center[a] - spheres[i].radius);
                high[a] = std::max(high[a], spheres[i].center[a] + spheres[i].radius);
            }
        }
        const Vec3 scene_center = any ? 0.5f * (low + high) : Vec3::zero();
        // Half the diagonal of the box: a 2 x 2 x 1 box has a diagonal of 3 and a radius of 1.5.
        // The lower bound keeps a single point from giving a radius of zero, by which a shadow
        // projection could not be scaled.
        const float scene_radius = any ? std::max(0.5f * korvane_math::norm(high - low), 1e-3f) : 1.0f;

        // The view's lights in the frame's frame: each moved by its world's offset.
        const ViewLights view_light_list = view_lights(frame.lights, instance_layers, sees);
        const size_t light_count = view_light_list.frame_index.size();
        std::vector<Light> placed;
        placed.reserve(light_count);
        // placed follows frame_index, so its index is the view's light number, the one used by the
        // bases and masks, by the light records and by the shadow layers.
        for (uint32_t l : view_light_list.frame_index) placed.push_back(frame.lights[l]);
        for (Light& light : placed) {
            // Only lights tied to a world move with it; the others are given in the frame already.
            if (light.world) light.position = light.position + offset_of(*light.world);
            light.direction = unit_light_direction(light.direction);
            // With nothing in sight there is nothing to cover, and no shadow map is planned.
            if (!any) light.shadows = false;
        }
        // A frame can ask for a smaller map than the options allow, but not a larger one. The
        // lower bound avoids a map without texels.
        uint32_t shadow_size =
            std::clamp(frame.shadow_map_size.value_or(s.options.shadow_map_size), 1u, s.options.shadow_map_size);
        const float aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
        const ShadowView shadow_view{camera.position, camera.rotation, camera.fovy, aspect};
        ShadowPlan shadows = plan_shadows(placed, shadow_view, scene_center, scene_radius, shadow_size);
        // Many shadowed lights share the memory of a few full-size layers: planned again at the smaller side.
        if (const uint32_t fitted = shadow_layer_size(static_cast<uint32_t>(shadows.layers.size()), shadow_size);
            fitted != shadow_size) {
            // The side has to be final before the plan is used, as the plan is made for a given
            // side. Keeping the first plan with the smaller map would leave the two mismatched.
            shadow_size = fitted;
            shadows = plan_shadows(placed, shadow_view, scene_center, scene_radius, shadow_size);
        }
        const bool shadowed = !shadows.layers.empty();
        // At least one zeroed record, because a storage buffer cannot be empty; light_count tells
        // the shaders how many are real.
        std::vector<LightRecord> lights(std::max<size_t>(light_count, 1));
        for (size_t i = 0; i < light_count; ++i) lights[i] = light_record(placed[i], shadows.lights[i], camera.exposure);
        // The number of mip levels goes along so that the shaders can map roughness to a level of
        // the specular cube.
        const std::optional<uint32_t> specular_levels =
            frame.environment ? std::optional(s.textures[frame.environment->specular_map].desc().mip_levels)
                              : std::nullopt;
        std::vector<uint32_t> probe_levels;
        for (const LightProbe& probe : frame.probes) {
            probe_levels.push_back(s.textures[probe.light.specular_map].desc().mip_levels);
        }
        const ViewRecord view_record = velor_pbr::view_record(view, frame, static_cast<uint32_t>(light_count),
                                                              static_cast<uint32_t>(shadows.layers.size()),
                                                              shadow_size, specular_levels, probe_levels);
        const std::vector<uint32_t> probe_of = instance_probes(frame);
        // The records of the view before are dropped; its submission has completed, so their
        // memory may be written again.
        s.uniforms.clear();
        const uint32_t view_offset = s.uniforms.push_record(view_record);
        std::vector<uint32_t> layer_offsets;
        // Filled with identities and at least one entry long, for the same reason as the lights.
        std::vector<std::array<float, 16>> projections(std::max<size_t>(shadows.layers.size(), 1), Mat4::identity().m);
        for (size_t layer = 0; layer < shadows.layers.size(); ++layer) {
            // A shadow layer sees the scene through a copy of the view's record that differs only
            // in its view-projection matrix. The copies are pushed after the view's own record,
            // and each offset is used when its layer is drawn.
            ViewRecord layer_record = view_record;
            layer_record.view_projection = shadows.layers[layer].view_projection.m;
            projections[layer] = layer_record.view_projection;
            layer_offsets.push_back(s.uniforms.push_record(layer_record));
        }
        // Must follow the last push_record() and precede the submission, since the draws read the
        // uploaded copy. The buffer's handle is taken for the descriptor sets after this point
        // too.
        s.uniforms.upload();
        const uint64_t projection_bytes = projections.size() * sizeof(projections[0]);
        // Grows only, starting with room for kFullSizeShadowLayers matrices. Replacing it is
        // possible here because no work is pending and the sets that name it are written further
        // down.
        if (s.shadow_projections.size() < projection_bytes) {
            s.shadow_projections =
                Buffer(s.device, std::max<uint64_t>(projection_bytes, kFullSizeShadowLayers * sizeof(projections[0])),
                       VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
        }
        s.shadow_projections.write(0, std::as_bytes(std::span(projections)));
        const uint64_t light_bytes = lights.size() * sizeof(LightRecord);
        if (s.lights.size() < light_bytes) {
            // Room for at least 64 lights, so that small changes in the number of lights do not
            // make a new buffer each time.
            s.lights = Buffer(s.device, std::max<uint64_t>(light_bytes, 64 * sizeof(LightRecord)),
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
        }
        s.lights.write(0, std::as_bytes(std::span(lights)));

        // Render targets; the shadow map is one texel when unused.
        const uint32_t w = view.width;
        const uint32_t h = view.height;
        // The descriptor set needs a shadow map in any case, so an unshadowed view gets one of one
        // texel and one layer.
        const uint32_t layer_count = std::max<uint32_t>(static_cast<uint32_t>(shadows.layers.size()), 1);
        Image& shadow_map = s.targets.get(
            ImageDesc{.width = shadowed ? shadow_size : 1, .height = shadowed ? shadow_size : 1, .layers = layer_count,
                      .format = kDepthFormat,
                      .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                      .array = true, .initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        // One view per layer to draw into; released when the frame is done.
        std::vector<VkImageView> layer_views;
        for (uint32_t layer = 0; layer < shadows.layers.size(); ++layer) {
            VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            info.image = shadow_map.handle();
            info.viewType = VK_IMAGE_VIEW_TYPE_2D;
            info.format = kDepthFormat;
            // One mip level and one array layer: rendering goes into a single layer, while the
            // sampled view spans the array.
            info.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, layer, 1};
            VkImageView layer_view = VK_NULL_HANDLE;
            velor_gpu::check(vkCreateImageView(s.device.handle(), &info, nullptr, &layer_view), "vkCreateImageView");
            layer_views.push_back(layer_view);
        }
        // Destroys the layer views on each way out of the loop body, including the early returns
        // for failed pipelines. It must outlive the submission that draws into them, and does, as
        // that is waited for in the same scope.
        struct LayerViews {
            VkDevice device;
            std::vector<VkImageView>& views;
            ~LayerViews() {
                for (VkImageView v : views) vkDestroyImageView(device, v, nullptr);
            }
        } release_layer_views{s.device.handle(), layer_views};
        // Sampled too: the screen-space light chain builds its depth pyramid from it.
        Image& depth = s.targets.get(ImageDesc{.width = w, .height = h, .format = kDepthFormat,
                                               .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
                                                        VK_IMAGE_USAGE_SAMPLED_BIT,
                                               .samples = samples,
                                               .initial_layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL});
        // Holds the resolved or single-sampled lit colour. Its usages and layout are part of the
        // description by which the cache tells images apart, which other targets below depend on.
        Image& hdr = s.targets.get(ImageDesc{.width = w, .height = h, .format = kHdrFormat,
                                             .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                             .initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        // The overlay tests single-sampled depth: a multisampled view's is resolved from its first sample.
        const bool overlaid = overlay != nullptr && overlay->draws(view_index);
        // Stays null for a single-sampled view, whose own depth the overlay can test directly.
        Image* resolved_depth = nullptr;
        if (overlaid && view.msaa == 4) {
            resolved_depth = &s.targets.get(ImageDesc{.width = w, .height = h, .format = kDepthFormat,
                                                      .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                                      .initial_layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL});
        }
        Image* hdr_multisampled = nullptr;
        if (view.msaa == 4) {
            // Not transient: every image is zeroed by a transfer when made, which a transient one forbids.
            hdr_multisampled = &s.targets.get(ImageDesc{.width = w, .height = h, .format = kHdrFormat,
                                                        .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                                        .samples = samples,
                                                        .initial_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        }
        Image& output = s.targets.get(ImageDesc{.width = w, .height = h, .format = kOutputFormat,
                                                .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                                .initial_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        // Four bytes a texel; the product is made in 64 bits.
        const uint64_t image_bytes = uint64_t{w} * h * 4;
        if (s.readback.size() < image_bytes) {
            s.readback = Buffer(s.device, image_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
        }

        // Per-view descriptor sets.
        velor_gpu::check(vkResetDescriptorPool(s.device.handle(), s.frame_pool, 0), "vkResetDescriptorPool");
        // Two sets of the same layout that differ only in the shadow map they bind. Drawing into
        // the map while it is bound for sampling is not allowed.
        const VkDescriptorSet view_set = s.allocate_set(s.frame_pool, s.view_layout);
        const VkDescriptorSet shadow_pass_set = s.allocate_set(s.frame_pool, s.view_layout);
        const VkDescriptorSet tonemap_set = s.allocate_set(s.frame_pool, s.tonemap_layout);
        const VkDescriptorSet composite_set = s.allocate_set(s.frame_pool, s.composite_layout);
        {
            const VkDescriptorBufferInfo light_info{s.lights.handle(), 0, VK_WHOLE_SIZE};
            s.write_view_set(view_set, frame, light_info, shadow_map.view());
            // The shadow passes sample no shadow map: not the one they draw into.
            s.write_view_set(shadow_pass_set, frame, light_info, s.no_shadow.view());
            // Tone mapping reads one texel per pixel, so nearest filtering is exact. A temporal
            // view overwrites this binding later with its resolved colour.
            write_image_descriptor(s.device.handle(), tonemap_set, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                   {s.samplers.get({.filter = VK_FILTER_NEAREST}), hdr.view(),
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
            write_image_descriptor(s.device.handle(), tonemap_set, 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                   {s.samplers.get({.address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE}),
                                    (view.skybox ? s.textures[view.skybox->cube] : s.black_cube).view(),
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        }

        // Draw order: opaque and masked first, then blended ones back to front.
        std::vector<size_t> opaque;
        std::vector<std::pair<float, size_t>> blended;
        for (size_t i = 0; i < frame.instances.size(); ++i) {
            // This filter is for what the camera draws. The shadow draws further down do not use
            // it, so an instance out of the camera's sight can still cast a shadow into it.
            if (!sees(i) || beyond_far_plane(camera, spheres[i])) continue;
            if (drawn_over(s.materials[frame.instances[i].material].material)) {
                const Vec3 to = spheres[i].center - camera.position;
                // Squared distance, negated so that the rising sort puts the farthest first:
                // distances 2 and 5 give -4 and -25, and the one at 5 is drawn first. Equal
                // distances fall back to the instance index, which keeps the order stable between
                // frames.
                blended.emplace_back(-korvane_math::dot(to, to), i);
            } else {
                opaque.push_back(i);
            }
        }
        std::sort(blended.begin(), blended.end());

        // Pipelines before recording: a failure leaves nothing half recorded.
        struct Draw {
            // An instance with the pipeline chosen for one pass; the same instance may stand in
            // several lists.
            size_t instance;
            velor_gpu::Pipeline pipeline;
        };
        std::vector<std::vector<Draw>> shadow_draws(shadows.layers.size());
        std::vector<Draw> prepass_draws;
        std::vector<Draw> lit_draws;
        std::vector<Draw> gbuffer_draws;
        std::vector<Draw> motion_draws;
        // Sorts each opaque or masked instance into the lists of the passes that draw it: at most
        // one pass for depth, then either the G-buffer or the forward lit pass.
        for (size_t i : opaque) {
            const Material& material = s.materials[frame.instances[i].material].material;
            if (motion_prepass) {
                auto pipeline = s.mesh_pipeline(MeshPass::Motion, samples, &material, false);
                if (!pipeline) return velor_utils::error(pipeline.error());
                motion_draws.push_back({i, *pipeline});
            }
            // The motion-vector prepass lays the depth down too (masked surfaces included): no depth prepass then.
            if (view.depth_prepass && material.alpha_mode == AlphaMode::Opaque && !motion_prepass) {
                auto pipeline = s.mesh_pipeline(MeshPass::Prepass, samples, &material, false);
                if (!pipeline) return velor_utils::error(pipeline.error());
                prepass_draws.push_back({i, *pipeline});
            }
            // Has to be true exactly when one of the two passes above laid down this surface's
            // depth. If it were true without that, the equality test would reject the surface
            // altogether.
            const bool prepassed =
                motion_prepass || (view.depth_prepass && material.alpha_mode == AlphaMode::Opaque);
            // Tinted reflectance does not fit the G-buffer, so such a surface goes to the forward
            // pass even in a deferred view.
            const bool gbuffered = deferred_path && !lit_forward(material);
            auto pipeline =
                s.mesh_pipeline(gbuffered ? MeshPass::GBuffer : MeshPass::Lit, samples, &material, prepassed);
            if (!pipeline) return velor_utils::error(pipeline.error());
            (gbuffered ? gbuffer_draws : lit_draws).push_back({i, *pipeline});
        }
        // Blended materials: sorted into the lit pass, or into the transparent pass in any order
        // (multiplying and transmitting ones stay sorted in the lit pass).
        std::vector<Draw> transparent_draws;
        for (const auto& [distance, i] : blended) {
            const Material& material = s.materials[frame.instances[i].material].material;
            // Only plain blending can be accumulated out of order. Multiplying and transmitting
            // surfaces depend on what is already behind them.
            const bool oit =
                view.order_independent_transparency && material.alpha_mode == AlphaMode::Blend && !transmits(material);
            // Not prepassed: blended surfaces have laid down no depth, so they are tested for
            // being nearer than what is there.
            auto pipeline = s.mesh_pipeline(oit ? MeshPass::Transparent : MeshPass::Lit, samples, &material, false);
            if (!pipeline) return velor_utils::error(pipeline.error());
            (oit ? transparent_draws : lit_draws).push_back({i, *pipeline});
        }
        const bool oit = !transparent_draws.empty();
        VkDescriptorSet temporal_set_for_pass = VK_NULL_HANDLE;
        velor_gpu::Pipeline lighting{};
        deferred::GBuffer gbuffer;
        // Sets are taken from the pool only for the passes this view runs.
        const VkDescriptorSet gbuffer_set = deferred_path ? s.allocate_set(s.frame_pool, s.gbuffer_layout) : VK_NULL_HANDLE;
        const VkDescriptorSet occlusion_set =
            deferred_path ? s.allocate_set(s.frame_pool, s.occlusion_layout) : VK_NULL_HANDLE;
        // Looks at the device limit once. The flag remembers a refusal, so later views skip both
        // the test and the warning and are lit without the chain.
        if (deferred_path && view.screen_space_gi && !s.screen_space_light && !s.screen_space_light_unsupported) {
            const uint32_t storage_images = s.device.properties().limits.maxPerStageDescriptorStorageImages;
            if (storage_images < ssgi::kMinStorageImagesPerStage) {
                velor_log::warn(kTarget, fmt::runtime(kScreenSpaceLightUnsupported), storage_images,
                                ssgi::kMinStorageImagesPerStage);
                s.screen_space_light_unsupported = true;
            }
        }
        // True when this view uses the chain. The light set, the extra lighting target and the
        // choice of the occlusion texture all depend on it.
        const bool gathered =
            deferred_path && view.screen_space_gi.has_value() && !s.screen_space_light_unsupported;
        // The stand-alone occlusion is considered only when the chain is not used, since the chain
        // brings an occlusion result of its own.
        if (deferred_path && view.ambient_occlusion && !gathered && !s.ambient_occlusion &&
            !s.ambient_occlusion_unsupported) {
            const uint32_t storage_images = s.device.properties().limits.maxPerStageDescriptorStorageImages;
            if (storage_images < ssgi::kMinStorageImagesPerStage) {
                velor_log::warn(kTarget, fmt::runtime(kAmbientOcclusionUnsupported), storage_images,
                                ssgi::kMinStorageImagesPerStage);
                s.ambient_occlusion_unsupported = true;
            }
        }
        // With screen-space light the lighting pass takes the chain's own occlusion.
        const bool occluded = deferred_path && view.ambient_occlusion.has_value() && !gathered &&
                              !s.ambient_occlusion_unsupported;
        VkImageView visibility = VK_NULL_HANDLE;
        // Made by the first view that needs it and kept afterwards, because its per-slot history
        // must survive from call to call.
        if (occluded && !s.ambient_occlusion) {
            auto chain = ssao::Chain::create(s.device, s.shaders);
            if (!chain) return velor_utils::error(chain.error());
            s.ambient_occlusion = std::move(*chain);
        }
        const VkDescriptorSet light_set =
            gathered ? s.allocate_set(s.frame_pool, s.screen_space_light_layout) : VK_NULL_HANDLE;
        if (gathered && !s.screen_space_light) {
            // Takes the depth pyramid's format from the options, which are fixed when the renderer
            // is created.
            auto chain = ssgi::Chain::create(s.device, s.shaders, s.options.half_float_depth_pyramid);
            if (!chain) return velor_utils::error(chain.error());
            s.screen_space_light = std::move(*chain);
        }
        if (deferred_path) {
            // A full-screen pass without depth test: it shades from the stored surface data, with
            // the view's lights and shadows bound at set 0 like the mesh shaders.
            velor_gpu::GraphicsPipelineDesc lighting_desc{
                .vertex_shader = "fullscreen.vert", .fragment_shader = "deferred_lighting.frag",
                .set_layouts = {s.view_layout, s.gbuffer_layout, s.occlusion_layout},
                .push_constant_bytes = sizeof(DrawConstants),
                .color_targets = {{kHdrFormat}}, .cull = VK_CULL_MODE_NONE, .depth_test = false,
                .depth_write = false};
            // With the chain the shader reads its result from set 3 and writes a second colour
            // target, the lit image that the chain reads in the next frame. Define, layout and
            // target belong together.
            if (gathered) {
                lighting_desc.defines = {{"SCREEN_SPACE_GI"}};
                lighting_desc.set_layouts.push_back(s.screen_space_light_layout);
                lighting_desc.color_targets.push_back({kHdrFormat});
            }
            auto pipeline = s.pipelines.get(lighting_desc);
            if (!pipeline) return velor_utils::error(pipeline.error());
            lighting = *pipeline;
            gbuffer = deferred::acquire_gbuffer(s.targets, w, h);
            // Nearest between levels too: integer targets of the G-buffer cannot be filtered.
            const VkSampler nearest = s.samplers.get({.filter = VK_FILTER_NEAREST,
                                                      .mipmap = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                                      .address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE});
            deferred::write_gbuffer_set(s.device.handle(), gbuffer_set, nearest, gbuffer);
            if (occluded) {
                // Depth and normals are named here before they are drawn; the chain reads them
                // when its commands run, after the G-buffer pass.
                const ssao::ChainView chain_view{
                    .width = w, .height = h, .settings = *view.ambient_occlusion,
                    .temporal_jitter = view.temporal_anti_aliasing.has_value(),
                    .frame = view.temporal_anti_aliasing ? view.temporal_anti_aliasing->frame : 0,
                    .world_to_view = rigid_inverse(camera.position, camera.rotation),
                    .projection = view_projection(view), .depth = depth.view(),
                    .normals = gbuffer.targets[1]->view()};
                // Preparing sets up descriptors and targets for this slot, and the commands are
                // recorded later. It may fail, so it stands ahead of the recording like the
                // pipelines.
                auto prepared = s.ambient_occlusion->prepare(history_slot, chain_view, s.targets);
                if (!prepared) return velor_utils::error(prepared.error());
                visibility = s.ambient_occlusion->ssao_texture();
            }
            if (gathered) {
                // Unlike the occlusion's settings, these are passed through ssgi::clamped() first.
                ssgi::ChainView chain_view{.width = w, .height = h,
                                           .settings = ssgi::clamped(*view.screen_space_gi),
                                           .world_to_view = rigid_inverse(camera.position, camera.rotation),
                                           .projection = view_projection(view),
                                           .camera_position = camera.position,
                                           .depth = depth.view()};
                // Hands over as many G-buffer targets as the chain has room for, in the same
                // order.
                for (size_t i = 0; i < chain_view.gbuffer.size(); ++i) {
                    chain_view.gbuffer[i] = gbuffer.targets[i]->view();
                }
                // begin_frame() was called at the top of render() if the chain existed then; the
                // textures read below are valid for the view just prepared.
                s.screen_space_light->prepare(history_slot, chain_view, s.targets);
                visibility = s.screen_space_light->ssao_texture();
                deferred::write_screen_space_light_set(s.device.handle(), light_set, nearest,
                                                       s.screen_space_light->ssgi_texture(),
                                                       s.screen_space_light->settings_buffer());
            }
            // Without occlusion the white image takes the place, so one shader and one layout
            // serve both cases: a visibility of 1 changes nothing.
            deferred::write_occlusion_set(s.device.handle(), occlusion_set, nearest,
                                          visibility != VK_NULL_HANDLE ? visibility : s.white.view());
        }
        velor_gpu::Pipeline temporal_pipeline{};
        Image* resolved = nullptr;
        Image* history_write = nullptr;
        deferred::TemporalConstants temporal_constants{};
        // Where each instance was in this view's previous frame: where it is
        // now unless the previous frame is kept and drew as many instances.
        const std::vector<Mat4>* previous_models = &models;
        // Owns the matrices that previous_models may point to, and therefore has to live until the
        // draws are recorded.
        std::vector<Mat4> kept_models;
        // Must come before the temporal set is written, which names targets 0, 2 and 5 of gbuffer.
        // A deferred view has filled gbuffer above.
        if (motion_prepass) gbuffer = deferred::acquire_motion_targets(s.targets, w, h);
        if (temporal) {
            auto pipeline = s.pipelines.get(deferred::temporal_pipeline_desc(s.temporal_layout, kHdrFormat));
            if (!pipeline) return velor_utils::error(pipeline.error());
            temporal_pipeline = *pipeline;
            // Resized before the reference below is taken, as growing the vector would move its
            // elements.
            if (s.temporal_histories.size() <= history_slot) s.temporal_histories.resize(history_slot + 1);
            TemporalHistory& past = s.temporal_histories[history_slot];
            // A new size, or a frame without the pass, leaves no history of this view.
            const uint32_t frame_index = view.temporal_anti_aliasing->frame;
            // With a slot, the caller's frame numbers must follow on each other: 7 then 8 keeps
            // the history, 7 then 9 drops it, and a slot not drawn before has last_render 0.
            // Without one, the view must have been drawn in the render() call just before.
            const bool consecutive = view.history_slot ? past.last_render != 0 && past.frame + 1 == frame_index
                                                       : past.last_render + 1 == s.render_count;
            // Usages of their own keep the histories apart from the frame's HDR targets.
            const ImageDesc history_desc{.width = w, .height = h, .format = kHdrFormat,
                                         .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                         .initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            // The two history images swap roles each time the view is drawn.
            const uint32_t parity = view.history_slot ? frame_index % 2 : static_cast<uint32_t>(s.render_count % 2);
            // Each slot owns two images. Slot 3 writes image 6 and reads 7 in an even frame, then
            // writes 7 and reads 6 in the odd one after, so each frame reads what the previous one
            // wrote.
            history_write = &s.targets.get(history_desc, 2 * history_slot + parity);
            bool history_lost = false;  // dropped by the cache meanwhile: nothing to blend with
            Image& history_read = s.targets.get(history_desc, 2 * history_slot + 1 - parity, &history_lost);
            // A single mismatch is enough to start afresh: blending with an image of another size
            // or from an older frame would leave ghosts.
            const bool kept = past.width == w && past.height == h && consecutive && !history_lost;
            const bool reset = view.temporal_anti_aliasing->reset || !kept;
            // The same camera without the sub-pixel jitter, so that reprojection measures real
            // motion rather than the jitter.
            const Mat4 unjittered = perspective_infinite_reversed(camera.fovy, aspect, camera.near) *
                                    rigid_inverse(camera.position, camera.rotation);
            const auto [jx, jy] = temporal_jitter(view.temporal_anti_aliasing->frame);
            // After a reset the current matrix stands in for the previous one, which means no
            // camera motion; the third parameter tells the shader to ignore the history.
            temporal_constants.previous_view_projection = reset ? unjittered.m : past.view_projection.m;
            temporal_constants.params = {jx, jy, reset ? 1.0f : 0.0f, 0.0f};
            temporal_constants.camera_position = {camera.position[0], camera.position[1], camera.position[2], 0.0f};
            // The matrices are matched by index alone, so an equal count is the least that is
            // needed. A caller that reorders its instances gives them wrong motion for a frame.
            if (!reset && past.models.size() == models.size()) {
                kept_models = std::move(past.models);
                previous_models = &kept_models;
            }
            // Comes after the previous matrices were read and moved out, because it overwrites
            // both them and the view-projection matrix.
            past = {w, h, s.render_count, frame_index, unjittered, models};
            // The transfer usage also sets this image apart from hdr in the target cache. With
            // equal descriptions the cache could hand back the image that the temporal pass reads.
            resolved = &s.targets.get(ImageDesc{.width = w, .height = h, .format = kHdrFormat,
                                                .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                                .initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
            // Nearest between levels too: integer targets of the G-buffer cannot be filtered.
            const VkSampler nearest = s.samplers.get({.filter = VK_FILTER_NEAREST,
                                                      .mipmap = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                                      .address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE});
            const VkSampler linear = s.samplers.get({.address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE});
            const VkDescriptorSet temporal_set = s.allocate_set(s.frame_pool, s.temporal_layout);
            // Reads the lit colour, the previous history and three of the gbuffer targets; the
            // linear sampler serves lookups that fall between texels.
            deferred::write_temporal_set(s.device.handle(), temporal_set, nearest, linear,
                                         {hdr.view(), history_read.view(), gbuffer.targets[0]->view(),
                                          gbuffer.targets[5]->view(), gbuffer.targets[2]->view()});
            temporal_set_for_pass = temporal_set;
            // Tone mapping reads the resolved colour.
            write_image_descriptor(s.device.handle(), tonemap_set, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                   {s.samplers.get({.filter = VK_FILTER_NEAREST}), resolved->view(),
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        }
        // Only needed without anti-aliasing, whose history has already provided the earlier
        // matrices. Drawn for the first time, a slot has an empty list, and the motion is zero
        // unless the frame is empty too.
        if (gathered && !temporal) {
            // The chain's temporal filters follow each surface's motion since the view was last drawn.
            if (s.screen_space_models.size() <= history_slot) s.screen_space_models.resize(history_slot + 1);
            std::vector<Mat4>& before = s.screen_space_models[history_slot];
            if (before.size() == models.size()) {
                // Moved out first, then replaced by this frame's matrices below.
                kept_models = std::move(before);
                previous_models = &kept_models;
            }
            before = models;
        }
        velor_gpu::Pipeline composite{};
        Image* accumulated = nullptr;
        Image* revealage = nullptr;
        Image* accumulated_resolved = nullptr;
        Image* revealage_resolved = nullptr;
        if (oit) {
            auto pipeline = s.pipelines.get(velor_gpu::GraphicsPipelineDesc{
                .vertex_shader = "fullscreen.vert", .fragment_shader = "oit_composite.frag",
                .set_layouts = {s.composite_layout}, .color_targets = {{kHdrFormat, velor_gpu::Blend::Over}},
                .cull = VK_CULL_MODE_NONE, .depth_test = false, .depth_write = false});
            if (!pipeline) return velor_utils::error(pipeline.error());
            composite = *pipeline;
            const VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
            // Past the frame's first texture of each description: the HDR target shares the accumulation's.
            const auto target = [&](VkFormat format, VkSampleCountFlagBits count) {
                // The index 1 asks for a second image of the same description. With one sample the
                // accumulation looks just like the HDR target, and index 0 would return that very
                // image, which is being blended into.
                return &s.targets.get(ImageDesc{.width = w, .height = h, .format = format, .usage = usage,
                                                .samples = count,
                                                .initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                      count == VK_SAMPLE_COUNT_1_BIT ? 1 : 0);
            };
            accumulated = target(kHdrFormat, samples);
            revealage = target(kRevealageFormat, samples);
            // The composite shader reads single-sampled images. Without multisampling the resolved
            // pointers name the same images as the targets.
            accumulated_resolved = view.msaa == 4 ? target(kHdrFormat, VK_SAMPLE_COUNT_1_BIT) : accumulated;
            revealage_resolved = view.msaa == 4 ? target(kRevealageFormat, VK_SAMPLE_COUNT_1_BIT) : revealage;
            const VkSampler nearest = s.samplers.get({.filter = VK_FILTER_NEAREST});
            const VkDescriptorImageInfo infos[2] = {
                {nearest, accumulated_resolved->view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                {nearest, revealage_resolved->view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
            VkWriteDescriptorSet writes[2]{};
            for (uint32_t i = 0; i < 2; ++i) {
                writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
                writes[i].dstSet = composite_set;
                writes[i].dstBinding = i;
                writes[i].descriptorCount = 1;
                writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                writes[i].pImageInfo = &infos[i];
            }
            vkUpdateDescriptorSets(s.device.handle(), 2, writes, 0, nullptr);
        }
        // Goes through the whole frame, not the culled lists, since casters outside the view still
        // throw shadows into it.
        for (size_t i = 0; i < frame.instances.size(); ++i) {
            const Material& material = s.materials[frame.instances[i].material].material;
            // Blending and multiplying surfaces cast none. A transmitting surface with another
            // alpha mode still does, as its full outline.
            if (!material.cast_shadows || material.alpha_mode == AlphaMode::Blend ||
                material.alpha_mode == AlphaMode::Multiply) {
                continue;
            }
            for (size_t layer = 0; layer < shadows.layers.size(); ++layer) {
                // The layer's light is an index into placed, not into frame.lights.
                const Light& light = placed[shadows.layers[layer].light];
                // Matches light_reaches(): an instance that a light does not light must not shadow
                // it either.
                if (!light.layers.empty() && !light.layers.intersects(instance_layers[i])) continue;
                if (!shadow_pipelines[i]) {
                    auto pipeline = s.mesh_pipeline(MeshPass::Shadow, VK_SAMPLE_COUNT_1_BIT, &material, false);
                    if (!pipeline) return velor_utils::error(pipeline.error());
                    shadow_pipelines[i] = *pipeline;
                }
                shadow_draws[layer].push_back({i, *shadow_pipelines[i]});
            }
        }
        // The curve is picked by a define, so each tone mapping has a pipeline of its own in the
        // cache.
        velor_gpu::GraphicsPipelineDesc tonemap_desc{
            .vertex_shader = "fullscreen.vert", .fragment_shader = "tonemap.frag",
            .defines = {{std::string(tonemap_define(view.tone_mapping))}}, .set_layouts = {s.tonemap_layout},
            .push_constant_bytes = sizeof(TonemapConstants), .color_targets = {{kOutputFormat}},
            .cull = VK_CULL_MODE_NONE, .depth_test = false, .depth_write = false};
        auto tonemap = s.pipelines.get(tonemap_desc);
        if (!tonemap) return velor_utils::error(tonemap.error());
        // An anti-aliased view's background goes under its colour before the temporal pass, which then
        // blends edges with it; tone mapping finds every pixel covered.
        velor_gpu::Pipeline background_fill{};
        if (temporal) {
            // Blend::Under fills in behind what has been drawn. It shares the tone mapping's
            // layout and constants, since both show the same background.
            auto pipeline = s.pipelines.get(velor_gpu::GraphicsPipelineDesc{
                .vertex_shader = "fullscreen.vert", .fragment_shader = "background_fill.frag",
                .set_layouts = {s.tonemap_layout}, .push_constant_bytes = sizeof(TonemapConstants),
                .color_targets = {{kHdrFormat, velor_gpu::Blend::Under}}, .cull = VK_CULL_MODE_NONE,
                .depth_test = false, .depth_write = false});
            if (!pipeline) return velor_utils::error(pipeline.error());
            background_fill = *pipeline;
        }

        // A full-screen pass blended into the view's HDR colour.
        const auto draw_over_hdr = [&](VkCommandBuffer commands, const velor_gpu::Pipeline& pipeline,
                                       VkDescriptorSet set, std::span<const std::byte> constants) {
            // Loads the existing colour, because the pass blends with it. hdr must be in the
            // colour attachment layout at this point.
            VkRenderingAttachmentInfo over = attachment(hdr.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                                        VK_ATTACHMENT_LOAD_OP_LOAD, VkClearValue{});
            begin_rendering(commands, w, h, std::span(&over, 1), nullptr);
            set_viewport(commands, w, h);
            draw_fullscreen(commands, pipeline, set, constants);
            vkCmdEndRendering(commands);
        };
        const auto record_draws = [&](VkCommandBuffer commands, const std::vector<Draw>& draws, VkDescriptorSet set,
                                      uint32_t offset, bool with_motion = false) {
            // Pipelines bound earlier are forgotten here, as other passes may have bound their own
            // in between.
            VkPipeline bound = VK_NULL_HANDLE;
            for (const Draw& draw : draws) {
                const Instance& instance = frame.instances[draw.instance];
                // The full motion constants are filled each time, and only the leading
                // DrawConstants are pushed when motion is not asked for. This needs draw to be the
                // first member of MotionDrawConstants.
                MotionDrawConstants constants{};
                constants.draw.model = models[draw.instance].m;
                constants.draw.light_mask = view_light_list.mask[draw.instance];
                constants.draw.light_base = view_light_list.base[draw.instance];
                constants.draw.probe = probe_of[draw.instance];
                // Points into models itself when there is no usable earlier frame, so such
                // instances show no motion of their own.
                const Mat4& before = (*previous_models)[draw.instance];
                for (int row = 0; row < 3; ++row) {
                    // Three rows of four, stored row by row: row 1, column 2 lands at 4 * 1 + 2 =
                    // 6. The last row of an affine matrix is known, so leaving it out saves push
                    // constant space.
                    for (int column = 0; column < 4; ++column) constants.previous_model_rows[4 * row + column] = before(row, column);
                }
                record_draw(commands, draw.pipeline, bound, set, offset, s.materials[instance.material].set,
                            std::as_bytes(std::span(&constants, 1)).first(with_motion ? sizeof(constants)
                                                                                        : sizeof(DrawConstants)),
                            s.meshes[instance.mesh]);
            }
        };

        // Counted before recording, so that exactly the jobs put into this submission are released
        // after it. From the second view on there are normally none left.
        const size_t environment_jobs = s.pending_cubes.size();
        s.device.submit_and_wait([&](VkCommandBuffer commands) {
            // The cubes have to be filled before the first draw samples them.
            s.record_pending_cubes(commands);
            // Zero is the far end with reversed depth, so the first surface at a pixel passes the
            // GREATER test.
            const VkClearValue zero_depth{.depthStencil = {0.0f, 0}};
            const VkClearValue transparent{.color = {{0.0f, 0.0f, 0.0f, 0.0f}}};
            if (shadowed) {
                // UNDEFINED drops the old contents, which is fine because each layer is cleared
                // before it is drawn.
                velor_gpu::transition(commands, shadow_map.handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
                for (size_t layer = 0; layer < shadows.layers.size(); ++layer) {
                    VkRenderingAttachmentInfo depth_attachment =
                        attachment(layer_views[layer], VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                   VK_ATTACHMENT_LOAD_OP_CLEAR, zero_depth);
                    begin_rendering(commands, shadow_size, shadow_size, {}, &depth_attachment);
                    set_viewport(commands, shadow_size, shadow_size);
                    // The layer's own record, chosen by the offset, replaces the camera's
                    // projection. The set is the one that does not bind this shadow map.
                    record_draws(commands, shadow_draws[layer], shadow_pass_set, layer_offsets[layer]);
                    vkCmdEndRendering(commands);
                }
                // Returns the map to the layout that the descriptor sets and the cache description
                // state. An unshadowed view skips the block, as its map is already in it.
                velor_gpu::transition(commands, shadow_map.handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                                      VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            }
            velor_gpu::transition(commands, depth.handle(), VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
            velor_gpu::transition(commands, hdr.handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            // The multisampled colour takes the draws and is resolved into hdr at the end of the
            // lit pass.
            if (hdr_multisampled != nullptr) {
                velor_gpu::transition(commands, hdr_multisampled->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            }
            // One description is carried through the passes. Whichever pass comes first clears the
            // depth; its loadOp is then changed to LOAD so that the next one keeps it.
            VkRenderingAttachmentInfo depth_attachment =
                attachment(depth.view(), VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR,
                           zero_depth);
            if (!prepass_draws.empty()) {
                begin_rendering(commands, w, h, {}, &depth_attachment);
                set_viewport(commands, w, h);
                record_draws(commands, prepass_draws, view_set, view_offset);
                vkCmdEndRendering(commands);
                // Clearing again would remove the depth that the equality tests rely on.
                depth_attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            }
            if (motion_prepass) {
                // Viewport and scissor are dynamic state of the command buffer, so they can be set
                // before the pass begins and stay in force in it.
                set_viewport(commands, w, h);
                deferred::begin_motion_pass(commands, gbuffer, depth_attachment, w, h);
                // The last argument pushes the previous matrices as well, as the motion pipelines
                // expect the longer constants.
                record_draws(commands, motion_draws, view_set, view_offset, true);
                deferred::end_motion_pass(commands, gbuffer);
                depth_attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            }
            // Clears to transparent black: an alpha of 0 marks pixels that no surface covers,
            // where the background is to show.
            VkRenderingAttachmentInfo color_attachment =
                attachment(hdr_multisampled ? hdr_multisampled->view() : hdr.view(),
                           VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR, transparent);
            if (deferred_path) {
                // Opaque surfaces into the G-buffer and lit there; blended ones follow forward.
                set_viewport(commands, w, h);
                deferred::begin_gbuffer_pass(commands, gbuffer, depth_attachment, w, h);
                record_draws(commands, gbuffer_draws, view_set, view_offset, true);
                deferred::end_gbuffer_pass(commands, gbuffer);
                // The forward draws after the lighting are tested against the depth that the
                // G-buffer pass wrote.
                depth_attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
                // Placed between the G-buffer and the lighting: it needs the finished depth and
                // normals, and the lighting reads its result.
                if (occluded) record_reading_depth(commands, depth.handle(), *s.ambient_occlusion);
                const Image* radiance = nullptr;  // next frame's lit image, written by the lighting pass
                std::optional<deferred::ScreenSpaceLight> light;
                if (gathered) {
                    // The chain reads the depth, then the lighting pass writes next frame's lit image.
                    record_reading_depth(commands, depth.handle(), *s.screen_space_light);
                    radiance = &s.screen_space_light->prev_radiance_texture();
                    // The image stays in the GENERAL layout between frames, as the chain leaves
                    // it; it becomes an attachment just for the lighting pass and is put back
                    // afterwards.
                    velor_gpu::transition(commands, radiance->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                          VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
                    light = deferred::ScreenSpaceLight{light_set, radiance->view()};
                }
                {
                    // Lives in a block of its own so that the label and its timing end with the
                    // lighting pass.
                    const velor_gpu::TimedLabel pass(s.device, commands, "deferred_lighting");
                    deferred::record_gbuffer_pass(commands, hdr.view(), lighting, view_set, view_offset, gbuffer_set,
                                                  occlusion_set, w, h, light ? &*light : nullptr);
                }
                if (radiance != nullptr) {
                    velor_gpu::transition(commands, radiance->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
                }
                // The lighting pass has filled hdr, so the forward pass has to add to it instead
                // of clearing it.
                color_attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            }
            // Not met by a deferred view, which is single-sampled. The samples are averaged into
            // hdr when the pass ends, and the multisampled colour itself is not needed afterwards.
            if (hdr_multisampled != nullptr) {
                color_attachment.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
                color_attachment.resolveImageView = hdr.view();
                color_attachment.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
                color_attachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            }
            // After the G-buffer's lighting the pass only adds blended surfaces: without any it would change nothing.
            if (!deferred_path || !lit_draws.empty()) {
                VkRenderingAttachmentInfo lit_depth = depth_attachment;
                if (resolved_depth != nullptr) {
                    velor_gpu::transition(commands, resolved_depth->handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                                          VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
                    // Takes the first sample, because an average of depths at an edge would lie on
                    // neither surface.
                    lit_depth.resolveMode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
                    lit_depth.resolveImageView = resolved_depth->view();
                    lit_depth.resolveImageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
                }
                begin_rendering(commands, w, h, std::span(&color_attachment, 1), &lit_depth);
                set_viewport(commands, w, h);
                record_draws(commands, lit_draws, view_set, view_offset);
                vkCmdEndRendering(commands);
            }

            if (oit) {
                // The resolve targets are attachments too and need the same layout. Without
                // multisampling they are the same images, and a second transition of them must not
                // be recorded.
                const std::vector<Image*> images =
                    view.msaa == 4 ? std::vector<Image*>{accumulated, revealage, accumulated_resolved, revealage_resolved}
                                   : std::vector<Image*>{accumulated, revealage};
                for (Image* image : images) {
                    velor_gpu::transition(commands, image->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
                }
                // Accumulation starts at 0 and adds up; revealage starts at 1, a background fully
                // visible, and is reduced by each surface.
                VkRenderingAttachmentInfo targets[2] = {
                    attachment(accumulated->view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                               VK_ATTACHMENT_LOAD_OP_CLEAR, transparent),
                    attachment(revealage->view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR,
                               VkClearValue{.color = {{1.0f, 1.0f, 1.0f, 1.0f}}})};
                if (view.msaa == 4) {
                    for (int t = 0; t < 2; ++t) {
                        targets[t].resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
                        targets[t].resolveImageView = (t == 0 ? accumulated_resolved : revealage_resolved)->view();
                        targets[t].resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
                    }
                }
                // Keeps the opaque depth, so that hidden transparent fragments are dropped. The
                // transparent pipelines do not write to it.
                VkRenderingAttachmentInfo read_depth = depth_attachment;
                read_depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
                begin_rendering(commands, w, h, targets, &read_depth);
                set_viewport(commands, w, h);
                record_draws(commands, transparent_draws, view_set, view_offset);
                vkCmdEndRendering(commands);
                // Only the images that the composite pass samples change layout; the multisampled
                // ones are started from UNDEFINED when next used.
                for (Image* image : {accumulated_resolved, revealage_resolved}) {
                    velor_gpu::transition(commands, image->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
                }
                // Blends the gathered transparency over the lit colour, after the surfaces drawn
                // in sorted order.
                draw_over_hdr(commands, composite, composite_set, {});
            }

            if (temporal) {
                // The clear colour as the HDR value that tone mapping shows as it.
                const auto hdr_clear = inverse_tonemap(
                    view.tone_mapping, {view_record.clear_color[0], view_record.clear_color[1], view_record.clear_color[2]});
                // The colour goes through tone mapping later, so the background's clear colour is
                // inverted first in order to come out as the caller gave it.
                const TonemapConstants constants = tonemap_constants(view, hdr_clear);
                draw_over_hdr(commands, background_fill, tonemap_set, std::as_bytes(std::span(&constants, 1)));
            }
            // The last pass that draws into hdr is over; the temporal pass or tone mapping samples
            // it next.
            velor_gpu::transition(commands, hdr.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            if (temporal) {
                const velor_gpu::TimedLabel pass(s.device, commands, "taa");
                // Writes the resolved colour and this frame's history image; tone mapping then
                // reads the resolved one, as the set was pointed at it earlier.
                deferred::record_temporal(commands, *resolved, *history_write, temporal_pipeline,
                                          temporal_set_for_pass, temporal_constants, w, h);
            }
            velor_gpu::transition(commands, output.handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            // Nothing needs loading or clearing, as the full-screen triangle writes each pixel.
            VkRenderingAttachmentInfo output_attachment = attachment(
                output.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_DONT_CARE, transparent);
            begin_rendering(commands, w, h, std::span(&output_attachment, 1), nullptr);
            set_viewport(commands, w, h);
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, tonemap->pipeline);
            vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, tonemap->layout, 0, 1, &tonemap_set, 0,
                                    nullptr);
            // Here the clear colour goes in as given, unlike in the background fill, because this
            // pass produces display values itself.
            const TonemapConstants constants = tonemap_constants(
                view, {view_record.clear_color[0], view_record.clear_color[1], view_record.clear_color[2]});
            vkCmdPushConstants(commands, tonemap->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof(constants), &constants);
            vkCmdDraw(commands, 3, 1, 0, 0);
            vkCmdEndRendering(commands);
            // Drawn after tone mapping and straight into the output, so the overlay's colours are
            // neither tone mapped nor blended over time.
            if (overlaid) {
                VkRenderingAttachmentInfo over = attachment(output.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                                            VK_ATTACHMENT_LOAD_OP_LOAD, transparent);
                // Tests against the scene's depth, so that surfaces in front hide the overlay. The
                // sample count has to match the single-sampled output, hence the resolved depth
                // for a multisampled view.
                VkRenderingAttachmentInfo tested =
                    attachment(resolved_depth != nullptr ? resolved_depth->view() : depth.view(),
                               VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_LOAD, zero_depth);
                tested.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
                begin_rendering(commands, w, h, std::span(&over, 1), &tested);
                set_viewport(commands, w, h);
                overlay->record(view_index,
                                {commands, view, view_projection(view) * rigid_inverse(camera.position, camera.rotation)});
                vkCmdEndRendering(commands);
            }

            velor_gpu::transition(commands, output.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            // Recorded last, when the image has its final contents and has been moved to the
            // transfer layout.
            copy_to_buffer(commands, output, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s.readback.handle());
        });
        // The submission has completed, so the images and buffers held by the jobs can go.
        s.release_recorded_cubes(environment_jobs);
        RenderedImage image{w, h, std::vector<uint8_t>(image_bytes)};
        // The readback buffer may be larger than this view, so only this view's bytes are copied.
        // The copy is needed because the next view reuses the buffer.
        std::memcpy(image.rgba.data(), s.readback.data(), image_bytes);
        images.push_back(std::move(image));
    }
    // Called once per render(), after the last view, since the cache counts these calls to decide
    // which idle textures to drop.
    s.targets.end_frame();
    return images;
}

// Empty until a view has used screen-space light, as the chain does not exist before that.
std::vector<std::vector<float>> Renderer::screen_space_depth_pyramid(uint32_t slot) {
    State& s = *state_;
    return s.screen_space_light ? s.screen_space_light->read_hierarchical_depth(slot)
                                : std::vector<std::vector<float>>{};
}

// Draws camera k as tile k of one square image, showing only the instances of world k, and turns
// the result into a flat buffer of linear colour, with depth on request. The result goes into
// write_to when given, otherwise into an internal buffer that is read back into the returned data;
// copy_to receives a further copy. Shadows are not drawn on this path.
velor_utils::Result<outputs::BatchColor> Renderer::render_batch(const Frame& frame, std::span<const Camera> cameras,
                                                                const outputs::BatchColorRequest& request,
                                                                const velor_gpu::ExportBuffer* copy_to,
                                                                const velor_gpu::Buffer* write_to) {
    using outputs::BatchOutputMode;
    State& s = *state_;
    const bool with_depth = request.mode == BatchOutputMode::RgbDepth;
    if (request.mode != BatchOutputMode::Rgb && request.mode != BatchOutputMode::Rgba && !with_depth) {
        return velor_utils::error(
            fmt::format(fmt::runtime(outputs::kBatchColorMode), outputs::mode_name(request.mode)));
    }
    auto layout = outputs::batch_output_layout(request.width, request.height, request.batch_resolution, request.mode,
                                               s.device.properties().limits);
    if (!layout) return velor_utils::error(layout.error());
    // The grid is square, so a resolution of 4 has room for 16 cameras. Having fewer is allowed.
    const uint64_t tile_count = uint64_t{layout->batch_resolution} * layout->batch_resolution;
    if (cameras.size() > tile_count) {
        return velor_utils::error(fmt::format(fmt::runtime(outputs::kCamerasPastTiles), cameras.size(), tile_count));
    }
    // An export buffer must match to the byte, whereas a destination passed as write_to may be
    // larger than needed.
    if (copy_to != nullptr && copy_to->size() != layout->bytes()) {
        return velor_utils::error(fmt::format(fmt::runtime(outputs::kExportSize), copy_to->size(), layout->bytes()));
    }
    if (write_to != nullptr && write_to->size() < layout->bytes()) {
        return velor_utils::error(
            fmt::format(fmt::runtime(outputs::kFlatDestinationSize), write_to->size(), layout->bytes()));
    }
    const uint32_t t = layout->tile_size;
    const uint32_t side = layout->texture_size;
    std::vector<View> views;
    views.reserve(cameras.size());
    // The cameras are wrapped in plain views so that the frame check and the view records work as
    // in render().
    for (const Camera& camera : cameras) views.push_back(View{.camera = camera, .width = t, .height = t});
    const auto is_cube = [&](TextureId id) { return id < s.textures.size() && s.textures[id].desc().cube; };
    if (auto checked = check_frame(frame, views, s.meshes.size(), s.materials.size(), is_cube); !checked) {
        return velor_utils::error(checked.error());
    }

    // Each tile's lights, those that reach what it draws, in their worlds' own
    // frames; its records scaled by its exposure.
    std::vector<LayerMask> instance_layers;
    instance_layers.reserve(frame.instances.size());
    for (const Instance& instance : frame.instances) {
        instance_layers.push_back(render_layers_for_mesh(instance.world, instance.group));
    }
    const auto tile_draws_instance = [&](size_t k, size_t i) {
        // The world's number is the tile's number: an instance of world 3 can appear in tile 3
        // only. Within it the camera's layers decide.
        const Camera& camera = views[k].camera;
        return frame.instances[i].world == k && (!camera.layers || camera.layers->intersects(instance_layers[i]));
    };
    std::vector<ViewLights> tile_lights;
    tile_lights.reserve(views.size());
    size_t light_count = 0;
    for (size_t k = 0; k < views.size(); ++k) {
        tile_lights.push_back(view_lights(frame.lights, instance_layers, [&](size_t i) { return tile_draws_instance(k, i); }));
        // The largest number of lights in any tile sets the stride, so that the tiles' ranges are
        // equally long.
        light_count = std::max(light_count, tile_lights.back().frame_index.size());
    }
    const uint64_t storage_alignment =
        std::max<uint64_t>(s.device.properties().limits.minStorageBufferOffsetAlignment, 1);
    // Each tile binds its own range, whose start must be a multiple of the device's alignment: 150
    // bytes of records at an alignment of 64 take 192. At least one record is counted, since a
    // range cannot be empty.
    const uint64_t light_stride =
        (std::max<size_t>(light_count, 1) * sizeof(LightRecord) + storage_alignment - 1) / storage_alignment *
        storage_alignment;
    // Leaves room for one range even without any camera.
    const uint64_t light_bytes = std::max<uint64_t>(light_stride * views.size(), light_stride);
    if (s.lights.size() < light_bytes) {
        s.lights = Buffer(s.device, std::max<uint64_t>(light_bytes, 64 * sizeof(LightRecord)),
                          VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
    }
    // No shadow is drawn here, but the view set binds this buffer all the same, so it has to
    // exist.
    if (s.shadow_projections.size() == 0) {
        s.shadow_projections =
            Buffer(s.device, kFullSizeShadowLayers * sizeof(Mat4::m), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
    }
    const std::optional<uint32_t> specular_levels =
        frame.environment ? std::optional(s.textures[frame.environment->specular_map].desc().mip_levels) : std::nullopt;
    std::vector<uint32_t> probe_levels;
    for (const LightProbe& probe : frame.probes) {
        probe_levels.push_back(s.textures[probe.light.specular_map].desc().mip_levels);
    }
    s.uniforms.clear();
    std::vector<uint32_t> view_offsets;
    for (size_t k = 0; k < views.size(); ++k) {
        const std::vector<uint32_t>& list = tile_lights[k].frame_index;
        std::vector<LightRecord> records(std::max<size_t>(list.size(), 1));
        for (size_t l = 0; l < list.size(); ++l) {
            // A copy, so that the direction can be normalised without changing the frame. World
            // offsets are not added, since each tile stays in the frame of its own world.
            Light light = frame.lights[list[l]];
            light.direction = unit_light_direction(light.direction);
            records[l] = light_record(light, {}, views[k].camera.exposure);
        }
        // The place must agree with the range bound for tile k further down.
        s.lights.write(k * light_stride, std::as_bytes(std::span(records)));
        // Passes 0 shadow layers, in line with the empty shadow data given to the light records
        // above.
        view_offsets.push_back(s.uniforms.push_record(view_record(views[k], frame, static_cast<uint32_t>(list.size()),
                                                                  0, s.options.shadow_map_size, specular_levels,
                                                                  probe_levels)));
    }
    s.uniforms.upload();

    // Pipelines before recording: a failure leaves nothing half recorded.
    // A material's kind: the index of its pipeline among the frame's, the same for every material one
    // pipeline draws.
    struct MaterialDraw {
        velor_gpu::Pipeline pipeline;
        uint64_t kind;
    };
    std::unordered_map<MaterialId, MaterialDraw> draw_of;
    std::vector<VkPipeline> kinds;
    for (const Instance& instance : frame.instances) {
        // Looked up once per material, not per instance. Materials that no instance uses get no
        // pipeline.
        if (draw_of.contains(instance.material)) continue;
        auto pipeline = s.batch_pipeline(s.materials[instance.material].material, request.tone_mapping);
        if (!pipeline) return velor_utils::error(pipeline.error());
        // For a new pipeline the search ends at kinds.size(), which is the index it receives when
        // appended two lines below. The number must be computed before push_back(), which may
        // invalidate the iterator.
        const auto kind = std::find(kinds.begin(), kinds.end(), pipeline->pipeline);
        draw_of.emplace(instance.material, MaterialDraw{*pipeline, static_cast<uint64_t>(kind - kinds.begin())});
        if (kind == kinds.end()) kinds.push_back(pipeline->pipeline);
    }
    // The per-world copies folded into shared instances, each active in the
    // worlds whose tile camera sees it; its records per world in the batch
    // mesh table, with that world's light window and light probe, and the
    // tiles' views in the batch view table. Copies whose materials draw with
    // one pipeline share a row, each tile binding its world's material (a
    // world's own tile of a texture), so that per-world materials cost no
    // row per world.
    const std::vector<outputs::FoldedInstance> folded = outputs::fold_instances(
        frame.instances, static_cast<uint32_t>(views.size()),
        [&](size_t i) { return tile_draws_instance(frame.instances[i].world, i); }, request.group_mask,
        [&](MaterialId material) { return draw_of.at(material).kind; });
    const uint32_t alignment = s.uniforms.alignment();
    std::vector<Mat4> clip_from_worlds;
    for (const View& view : views) {
        clip_from_worlds.push_back(view_projection(view) * rigid_inverse(view.camera.position, view.camera.rotation));
    }
    // The tiles' views go in as one list, so the table's first and only entry holds the offsets of
    // all tiles.
    const outputs::BatchRecords view_table = outputs::batch_view_records(std::span(&clip_from_worlds, 1), alignment);
    std::vector<outputs::BatchInstanceState> states;
    states.reserve(folded.size());
    for (const outputs::FoldedInstance& row : folded) states.push_back(row.instance.state);
    // The dereference is sound because a view count is passed, and the function returns nothing
    // only without one.
    outputs::BatchRecords mesh_table =
        *outputs::batch_mesh_records(states, static_cast<uint32_t>(views.size()), alignment);
    const std::vector<uint32_t> probe_of = instance_probes(frame);
    for (size_t r = 0; r < folded.size(); ++r) {
        // Rows without records are skipped by the last condition.
        for (size_t k = 0; k < views.size() && mesh_table.offsets[r]; ++k) {
            // source[k] is the frame instance that the row stands for in world k. Bases, masks and
            // probes were worked out per frame instance and are carried over to the row's record
            // here, before the table is uploaded.
            if (const auto source = folded[r].source[k]) {
                outputs::set_lighting(mesh_table, r, k, tile_lights[k].base[*source], tile_lights[k].mask[*source],
                                      probe_of[*source]);
            }
        }
    }
    const auto upload_table = [&](Buffer& buffer, const std::vector<std::byte>& bytes) {
        // At least one record's size, so that the buffer is never empty and can be bound even when
        // the table is.
        const uint64_t size = std::max<uint64_t>(bytes.size(), sizeof(outputs::BatchMeshUniform));
        // Replacing the buffer changes its handle, so the tables must be uploaded before the
        // descriptor sets below are written.
        if (buffer.size() < size) buffer = Buffer(s.device, size, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
        if (!bytes.empty()) buffer.write(0, bytes);
    };
    upload_table(s.batch_views, view_table.bytes);
    upload_table(s.batch_meshes, mesh_table.bytes);

    // Blended instances after the rest, back to front from the first world
    // that shows them.
    std::vector<std::pair<float, size_t>> blended;
    std::vector<size_t> order;
    for (size_t r = 0; r < folded.size(); ++r) {
        const outputs::BatchInstanceState& state = folded[r].instance.state;
        // The first world that shows the row decides its place in the order. A row has one
        // position in the sequence for all tiles, so the sort is exact for that world only.
        const auto first = std::find(state.active.begin(), state.active.end(), true);
        if (first == state.active.end()) continue;  // no world shows it
        if (drawn_over(s.materials[folded[r].instance.material].material)) {
            const size_t w = static_cast<size_t>(first - state.active.begin());
            // Measures from the instance's origin, not from the centre of its bounding sphere as
            // render() does.
            const Vec3 to = transform_point(state.world_from_locals[w], Vec3::zero()) - views[w].camera.position;
            // Negated as in render(), so the rising sort starts with the farthest.
            blended.emplace_back(-korvane_math::dot(to, to), r);
            continue;
        }
        order.push_back(r);
    }
    std::sort(blended.begin(), blended.end());
    for (const auto& [distance, r] : blended) order.push_back(r);
    // Created before recording begins, so that an error returns with nothing submitted.
    if (!s.color_linearizer) {
        auto linearizer = outputs::ColorLinearizer::create(s.device, s.shaders);
        if (!linearizer) return velor_utils::error(linearizer.error());
        s.color_linearizer.emplace(std::move(*linearizer));
    }

    // One set per tile (its view record and its range of light records) and
    // one per table.
    const uint32_t set_count = static_cast<uint32_t>(views.size()) + 2;
    // A view set holds two storage buffers and four single samplers, at bindings 2, 3, 4 and 8,
    // plus two arrays of probe cubes. The two table sets need only a uniform buffer, so the counts
    // are a little generous.
    const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, set_count},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2 * set_count},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, (4 + 2 * kMaxLightProbes) * set_count}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = set_count;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    velor_gpu::check(vkCreateDescriptorPool(s.device.handle(), &pool_info, nullptr, &pool), "vkCreateDescriptorPool");
    // Destroys the pool, and its sets with it, on each way out. At the normal end the submission
    // has been waited for, so they are no longer in use.
    struct PoolRelease {
        VkDevice device;
        VkDescriptorPool pool;
        ~PoolRelease() { vkDestroyDescriptorPool(device, pool, nullptr); }
    } release_pool{s.device.handle(), pool};
    std::vector<VkDescriptorSet> sets;
    for (size_t k = 0; k < views.size(); ++k) {
        const VkDescriptorSet set = s.allocate_set(pool, s.view_layout);
        // The light range starts at this tile's stride, so the shader's light 0 is the tile's
        // first light. The tiles share the empty shadow map.
        s.write_view_set(set, frame, {s.lights.handle(), k * light_stride, light_stride}, s.no_shadow.view());
        sets.push_back(set);
    }
    // A table's set names one record; the draw picks the record by its offset.
    const auto table_set = [&](VkDescriptorSetLayout layout, const Buffer& buffer, uint64_t record) {
        const VkDescriptorSet set = s.allocate_set(pool, layout);
        // The record's size is the bound range; the offsets made by the tables are added when
        // drawing.
        write_dynamic_uniform(s.device.handle(), set, buffer.handle(), record);
        return set;
    };
    const VkDescriptorSet view_table_set =
        table_set(s.batch_view_layout, s.batch_views, sizeof(outputs::BatchViewUniform));
    const VkDescriptorSet mesh_table_set =
        table_set(s.batch_mesh_layout, s.batch_meshes, sizeof(outputs::BatchMeshUniform));

    // The transfer usage lets the depth be copied out for the depth output. It is part of the
    // description whether or not depth is asked for.
    Image& depth = s.targets.get(ImageDesc{.width = side, .height = side, .format = kDepthFormat,
                                           .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
                                                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                           .initial_layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL});
    if (with_depth) {
        constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        // Four bytes per texel of the whole image, the same as the colour.
        const uint64_t z_bytes = uint64_t{side} * side * 4;
        if (s.batch_zbuffer.size() < z_bytes) s.batch_zbuffer = Buffer(s.device, z_bytes, kStorage, false);
        const uint64_t near_bytes = tile_count * sizeof(float);
        if (s.batch_near.size() < near_bytes) s.batch_near = Buffer(s.device, near_bytes, kStorage, true);
        // Tiles without a camera get a near distance of 1, so the shader has a defined value for
        // each tile of the grid.
        std::vector<float> nears(tile_count, 1.0f);
        for (size_t k = 0; k < views.size(); ++k) nears[k] = views[k].camera.near;
        s.batch_near.write(0, std::as_bytes(std::span(nears)));
    }
    // The storage usage is for the compute pass that reads the finished tiles.
    Image& color = s.targets.get(ImageDesc{.width = side, .height = side, .format = kBatchColorFormat,
                                           .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                           .initial_layout = VK_IMAGE_LAYOUT_GENERAL});
    const uint64_t target_bytes = uint64_t{side} * side * 4;
    if (s.batch_readback.size() < target_bytes) {
        s.batch_readback = Buffer(s.device, target_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    }
    // Made only when the caller supplies no destination of its own, and kept for later calls.
    if (write_to == nullptr && s.batch_flat.size() < layout->bytes()) {
        s.batch_flat = Buffer(s.device, layout->bytes(),
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    }

    // From here on the code does not care who owns the destination.
    const Buffer& flat = write_to != nullptr ? *write_to : s.batch_flat;
    const size_t environment_jobs = s.pending_cubes.size();
    s.device.submit_and_wait([&](VkCommandBuffer commands) {
        s.record_pending_cubes(commands);
        velor_gpu::transition(commands, depth.handle(), VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
        velor_gpu::transition(commands, color.handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        VkRenderingAttachmentInfo depth_attachment =
            attachment(depth.view(), VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR,
                       VkClearValue{.depthStencil = {0.0f, 0}});
        VkRenderingAttachmentInfo color_attachment =
            attachment(color.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR,
                       VkClearValue{.color = {{0.0f, 0.0f, 0.0f, 0.0f}}});
        // One rendering pass spans the whole image, so the attachments are cleared once and the
        // tiles differ only in viewport and scissor.
        begin_rendering(commands, side, side, std::span(&color_attachment, 1), &depth_attachment);
        // Each shared instance once a tile: the tile's viewport (y up) and
        // scissor, then its view record, its view in the view table and the
        // instance's record for that world, by dynamic offsets.
        const std::vector<uint32_t>& view_table_offsets = *view_table.offsets.front();
        VkPipeline bound = VK_NULL_HANDLE;
        for (const size_t row : order) {
            // Rows reach order only when some world shows them, so their offsets are present.
            const std::vector<uint32_t>& mesh_offsets = *mesh_table.offsets[row];
            const outputs::BatchInstance& instance = folded[row].instance;
            const GpuMesh& mesh = s.meshes[instance.mesh];
            const VkDeviceSize zero = 0;
            const VkBuffer vertex_buffer = mesh.vertices.handle();
            // Buffers are bound once per row, since the mesh is the same in all its tiles.
            vkCmdBindVertexBuffers(commands, 0, 1, &vertex_buffer, &zero);
            vkCmdBindIndexBuffer(commands, mesh.indices.handle(), 0, VK_INDEX_TYPE_UINT32);
            // The draw is issued for each tile, including worlds where the row is inactive; its
            // record there carries mesh_active = 0 for the shader to act on.
            for (size_t k = 0; k < views.size() && k < mesh_offsets.size(); ++k) {
                // The material may differ from world to world within a row. Folding only joins
                // materials of the same pipeline kind, so the pipeline seldom changes inside this
                // loop.
                const MaterialId material = folded[row].materials[k];
                const velor_gpu::Pipeline& pipeline = draw_of.at(material).pipeline;
                if (pipeline.pipeline != bound) {
                    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
                    bound = pipeline.pipeline;
                }
                // Tiles fill the image row by row: with a resolution of 4 and 64-pixel tiles, k =
                // 5 starts at x = (5 % 4) * 64 = 64 and y = (5 / 4) * 64 = 64. The scissor keeps
                // geometry from spilling into its neighbours.
                set_viewport(commands, t, t, static_cast<uint32_t>((k % layout->batch_resolution) * t),
                             static_cast<uint32_t>((k / layout->batch_resolution) * t));
                const VkDescriptorSet bound_sets[] = {sets[k], s.materials[material].set, view_table_set,
                                                      mesh_table_set};
                // Dynamic offsets are consumed in the order of the set numbers: set 0 is the
                // tile's view record, set 2 the view table and set 3 the mesh table. The material
                // set has no dynamic binding and takes none.
                const uint32_t offsets[] = {view_offsets[k], view_table_offsets[k], mesh_offsets[k]};
                vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 4,
                                        bound_sets, 3, offsets);
                vkCmdDrawIndexed(commands, mesh.index_count, 1, 0, 0, 0);
            }
        }
        vkCmdEndRendering(commands);

        // GENERAL allows the compute pass to read the image as storage and the copy at the end to
        // read it without another layout change.
        velor_gpu::transition(commands, color.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
        if (with_depth) {
            velor_gpu::transition(commands, depth.handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                                  VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            // The shader reads raw depth from this buffer, together with the near distances,
            // rather than sampling the attachment.
            copy_to_buffer(commands, depth, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s.batch_zbuffer.handle());
            // The copy has to be finished and visible before the compute shader reads the buffer.
            VkMemoryBarrier copied{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
            copied.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            copied.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1,
                                 &copied, 0, nullptr, 0, nullptr);
            s.color_linearizer->record_with_depth(commands, *layout, color, s.batch_zbuffer, s.batch_near, flat);
        } else {
            s.color_linearizer->record(commands, *layout, color, flat);
        }
        // Recorded after the conversion that fills the flat buffer. The sizes were checked to be
        // equal at the start.
        if (copy_to != nullptr) {
            const VkBufferCopy region{0, 0, layout->bytes()};
            vkCmdCopyBuffer(commands, flat.handle(), copy_to->handle(), 1, &region);
        }
        // The returned target is the image as drawn, tiles side by side and eight bits per
        // channel, not the converted data.
        copy_to_buffer(commands, color, VK_IMAGE_LAYOUT_GENERAL, s.batch_readback.handle());
    });
    // As in render(), the jobs are released only once their commands have run.
    s.release_recorded_cubes(environment_jobs);
    s.targets.end_frame();
    outputs::BatchColor result{*layout, RenderedImage{side, side, std::vector<uint8_t>(target_bytes)}, {}};
    std::memcpy(result.target.rgba.data(), s.batch_readback.data(), target_bytes);
    if (write_to == nullptr) {
        // The count is in elements here and in bytes in the copy below. With write_to the vector
        // stays empty and the caller reads its own buffer.
        result.data.resize(layout->elements());
        std::memcpy(result.data.data(), s.batch_flat.data(), layout->bytes());
    }
    return result;
}

}  // namespace velor_pbr
