/*
 * Runs ambient occlusion for one view at a time as three compute passes: a depth chain, the
 * occlusion itself and a denoiser. Chain::create builds what views share; prepare then picks the
 * occlusion pipeline, fetches the view's textures, writes its uniform records and allocates fresh
 * descriptor sets, and record replays that state into a command buffer. The prepared view is held
 * in Impl::current, so prepare must come before record and ssao_texture. Descriptor sets and
 * per-level image views last until the next prepare, whichever view it is for.
 */
#include "ssao_chain.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "velor_pbr/ssao/hilbert_index.hpp"
#include "velor_utils/fatal.hpp"
#include "../compute_passes.hpp"

namespace velor_pbr::ssao {

namespace {

using velor_gpu::Buffer;
using velor_gpu::check;
using velor_gpu::Image;
using velor_gpu::ImageDesc;

// What a binding of a pass's set holds.
enum class Kind : uint8_t { Point, Linear, Storage, Uniform };
constexpr Kind Pt = Kind::Point;    // sampled through the point sampler
constexpr Kind Ln = Kind::Linear;   // sampled through the linear sampler
constexpr Kind St = Kind::Storage;  // storage image
constexpr Kind Un = Kind::Uniform;

// Set 1 of every pass: the view record and the viewport sizes.
const std::vector<Kind> kCommon = {Un, Un};
// The view's depth, then one storage image per chain level; the count of St entries must match
// kChainLevels, or write stops the program.
const std::vector<Kind> kPreprocessDepth = {Pt, St, St, St, St, St};
// In binding order: depth chain, normals, Hilbert table, noisy occlusion, depth differences,
// globals, settings. prepare lists its resources in this same order.
const std::vector<Kind> kOcclusion = {Ln, Pt, Pt, St, St, Un, Un};
// Reads the noisy occlusion and the depth differences, writes the result.
const std::vector<Kind> kSpatialDenoise = {Pt, Pt, St};

constexpr uint32_t kChainLevels = 5;

// As ssao_common.glsl declares them (std140).
struct ViewRecord {
    std::array<float, 16> clip_to_view;
    std::array<float, 16> world_to_view;
    std::array<float, 4> viewport;  // origin x, y, width, height
    // The projection's (0, 0) entry, the scale from view x to clip x.
    float view_to_clip_x;
    // The fields before this end at byte 148; std140 rounds the block up to a multiple of 16,
    // which is 160.
    std::array<float, 3> padding;
};
static_assert(sizeof(ViewRecord) == 160);
struct ViewportSize {
    std::array<float, 2> target;
    std::array<float, 2> viewport;
};
static_assert(sizeof(ViewportSize) == 16);
struct SsaoSettings {
    float radius;
    float thickness;
};

// The view's textures, in the order of their cache slots.
enum Texture : uint32_t { PreprocessedDepth, Noisy, Result, DepthDifferences, kTextureCount };

// The view's uniform records, in one buffer at aligned offsets.
enum Record : uint32_t { ViewSlot, ViewportSlot, GlobalsSlot, SettingsSlot, kRecordCount };

using Compiled = compute::Pipeline;

// What one view index keeps between frames. The record buffer is reused, while the textures are
// pointers to images held by the cache and are fetched again in every prepare. The sets die when
// the pool is reset, even if that is done for another view.
struct ViewState {
    Buffer records;
    std::array<Image*, kTextureCount> textures{};
    uint32_t width = 0;
    uint32_t height = 0;
    // Points into Impl::occlusion; a std::map leaves its elements in place when others are
    // inserted, so the pointer survives later compilations.
    const Compiled* occlusion = nullptr;
    VkDescriptorSet common_set = VK_NULL_HANDLE;
    // In the order of the passes in record: depth chain, occlusion, denoiser.
    std::array<VkDescriptorSet, 3> pass_sets{};
};

}  // namespace

// Raising zero counts to 1 here, before the lookup, makes settings of 0 and 1 share one pipeline
// and keeps zero out of the shader's defines.
PipelineKey pipeline_key(const AmbientOcclusion& settings, bool temporal_jitter) {
    return {std::max(settings.slice_count, 1u), std::max(settings.samples_per_slice_side, 1u), temporal_jitter};
}

// Rounds up so that a partly covered tile still gets a workgroup: 1920 x 1080 gives 120 x 68 for
// the chain and 240 x 135 for the other two passes.
Dispatches dispatches(uint32_t width, uint32_t height) {
    return {(width + 15) / 16, (height + 15) / 16, (width + 7) / 8, (height + 7) / 8};
}

struct Chain::Impl {
    velor_gpu::Device& device;
    const velor_gpu::ShaderLibrary& shaders;
    // Settled at the start of build, because compile reads it to choose the shader variant and
    // prepare creates the textures with it.
    VkFormat depth_format = VK_FORMAT_R32_SFLOAT;
    VkDescriptorSetLayout common_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout preprocess_depth_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout occlusion_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout spatial_denoise_layout = VK_NULL_HANDLE;
    Compiled preprocess_depth;
    Compiled spatial_denoise;
    std::map<PipelineKey, Compiled> occlusion;  // one per key seen
    VkSampler point_clamp = VK_NULL_HANDLE;
    VkSampler linear_clamp = VK_NULL_HANDLE;
    Image hilbert_index_lut;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    compute::LevelViews level_views;  // of the prepared view's depth chain
    std::vector<ViewState> views;
    // Null until the first prepare. It points into views, which may move its elements when it
    // grows, so prepare sets it after the resize.
    ViewState* current = nullptr;
    // Distance between two records in a view's buffer; build replaces this default with one that
    // fits the device.
    uint64_t record_stride = 256;

    Impl(velor_gpu::Device& d, const velor_gpu::ShaderLibrary& s) : device(d), shaders(s), level_views(d.handle()) {}

    // Waits for the device first, since submitted commands may still use these objects. The null
    // checks matter when build returned early and left later handles unset. Destroying the pool
    // frees its sets with it.
    ~Impl() {
        const VkDevice d = device.handle();
        vkDeviceWaitIdle(d);
        level_views.release();
        compute::destroy(d, preprocess_depth);
        compute::destroy(d, spatial_denoise);
        for (auto& [key, c] : occlusion) compute::destroy(d, c);
        for (VkDescriptorSetLayout l : {common_layout, preprocess_depth_layout, occlusion_layout,
                                        spatial_denoise_layout}) {
            if (l != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(d, l, nullptr);
        }
        if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(d, pool, nullptr);
        for (VkSampler s : {point_clamp, linear_clamp}) {
            if (s != VK_NULL_HANDLE) vkDestroySampler(d, s, nullptr);
        }
    }

    static VkDescriptorType type_of(Kind kind) {
        switch (kind) {
            case Kind::Point:
            case Kind::Linear: return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            case Kind::Storage: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
            case Kind::Uniform: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        }
        // Reached only by a value outside the enumerators.
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    }

    // The same list of kinds later drives write, which takes a binding's number from its position
    // in the list. Changing a list therefore changes the layout and the writes together, but the
    // shader's bindings have to follow by hand.
    VkDescriptorSetLayout make_layout(const std::vector<Kind>& kinds) {
        std::vector<VkDescriptorType> types;
        for (Kind kind : kinds) types.push_back(type_of(kind));
        return compute::make_set_layout(device.handle(), types);
    }

    velor_utils::Result<Compiled> compile(const char* shader, std::vector<velor_gpu::ShaderDefine> defines,
                                          VkDescriptorSetLayout pass_layout) {
        // Tells the shader which of the two formats the float textures have.
        if (depth_format == VK_FORMAT_R16_SFLOAT) defines.push_back({"USE_R16FLOAT"});
        auto spirv = shaders.compile(velor_gpu::ShaderStage::Compute, shader, defines);
        if (!spirv) return velor_utils::error(spirv.error());
        // The pass's own set is set 0 and the common one set 1; record binds them in this order.
        const VkDescriptorSetLayout sets[] = {pass_layout, common_layout};
        return compute::make_pipeline(device.handle(), *spirv, sets);
    }

    // Returns the cached pipeline for the key or compiles it on first use, which makes the first
    // frame with new counts slower. A failed compilation stores nothing, so the next call with
    // that key tries again.
    velor_utils::Result<const Compiled*> occlusion_for(const PipelineKey& key) {
        const auto found = occlusion.find(key);
        if (found != occlusion.end()) return &found->second;
        // The u suffix makes the counts unsigned literals in the shader: a count of 3 becomes 3u.
        std::vector<velor_gpu::ShaderDefine> defines = {
            {"SLICE_COUNT", std::to_string(key.slice_count) + "u"},
            {"SAMPLES_PER_SLICE_SIDE", std::to_string(key.samples_per_slice_side) + "u"}};
        if (key.temporal_jitter) defines.push_back({"TEMPORAL_JITTER"});
        auto compiled = compile("ssao.comp", std::move(defines), occlusion_layout);
        if (!compiled) return velor_utils::error(compiled.error());
        return &occlusion.emplace(key, *compiled).first->second;
    }

    // The order matters: the format is needed by compile, and the layouts by the pipelines made
    // from them. An early error return leaves the rest null, which the destructor copes with.
    velor_utils::Result<void> build() {
        // r16float where compute shaders can store it, as the chain's texels need no more.
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(device.physical(), VK_FORMAT_R16_SFLOAT, &properties);
        depth_format = (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0
                           ? VK_FORMAT_R16_SFLOAT
                           : VK_FORMAT_R32_SFLOAT;
        common_layout = make_layout(kCommon);
        preprocess_depth_layout = make_layout(kPreprocessDepth);
        occlusion_layout = make_layout(kOcclusion);
        spatial_denoise_layout = make_layout(kSpatialDenoise);
        auto chain = compile("ssao_preprocess_depth.comp", {}, preprocess_depth_layout);
        if (!chain) return velor_utils::error(chain.error());
        preprocess_depth = *chain;
        auto denoise = compile("ssao_spatial_denoise.comp", {}, spatial_denoise_layout);
        if (!denoise) return velor_utils::error(denoise.error());
        spatial_denoise = *denoise;
        point_clamp = compute::make_clamp_sampler(device.handle(), VK_FILTER_NEAREST);
        linear_clamp = compute::make_clamp_sampler(device.handle(), VK_FILTER_LINEAR);

        const auto table = hilbert_index_table();
        // The table is stored row by row, so a texel's x is the curve's column and its y the row.
        const ImageDesc lut{.width = kHilbertSize, .height = kHilbertSize, .format = VK_FORMAT_R16_UINT,
                            .usage = VK_IMAGE_USAGE_SAMPLED_BIT};
        const uint64_t lut_bytes = sizeof(table);
        hilbert_index_lut = velor_gpu::upload_new_image(device, lut, std::as_bytes(std::span(table)),
                                                        std::span(&lut_bytes, 1));

        // One view's frame: four sets.
        const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8},
                                              {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 8},
                                              {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4}};
        VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool_info.maxSets = 4;
        pool_info.poolSizeCount = 3;
        pool_info.pPoolSizes = sizes;
        check(vkCreateDescriptorPool(device.handle(), &pool_info, nullptr, &pool), "vkCreateDescriptorPool");
        const uint64_t alignment = device.properties().limits.minUniformBufferOffsetAlignment;
        // Rounds the largest record up to the device's offset alignment, so that slot *
        // record_stride is a valid offset: 160 bytes become 192 at an alignment of 64 and 256 at
        // 256.
        record_stride = (sizeof(ViewRecord) + alignment - 1) / alignment * alignment;
        return {};
    }

    // One binding's content: an image view (sampled in its layout, or storage), or a record of the view's buffer.
    struct Resource {
        VkImageView view = VK_NULL_HANDLE;
        // Storage images are used in this layout, and so is the depth chain when the occlusion
        // pass samples it; the inputs made elsewhere override it.
        VkImageLayout layout = VK_IMAGE_LAYOUT_GENERAL;
        // Read only for a uniform binding; the view and layout are ignored there.
        Record record = ViewSlot;
    };

    // Allocates a set and fills its bindings from the two parallel lists. The set comes from the
    // pool that prepare resets, so it must not be kept past the next prepare.
    VkDescriptorSet write(VkDescriptorSetLayout layout, const std::vector<Kind>& kinds,
                          const std::vector<Resource>& resources, const ViewState& v) {
        if (kinds.size() != resources.size()) velor_utils::fatal("an ambient-occlusion set of the wrong size");
        const VkDescriptorSet set = compute::allocate_set(device.handle(), pool, layout);
        // Sized up front because the writes hold pointers to these elements until
        // vkUpdateDescriptorSets; growing the vectors in the loop could leave those pointers
        // dangling.
        std::vector<VkDescriptorImageInfo> images(kinds.size());
        std::vector<VkDescriptorBufferInfo> buffers(kinds.size());
        std::vector<VkWriteDescriptorSet> writes(kinds.size());
        // Indexed by Record, so the order must follow that enum. The 16 is the globals' four
        // 32-bit values.
        static constexpr std::array<uint64_t, kRecordCount> kRecordBytes = {sizeof(ViewRecord), sizeof(ViewportSize),
                                                                            16, sizeof(SsaoSettings)};
        for (uint32_t b = 0; b < kinds.size(); ++b) {
            VkWriteDescriptorSet& w = writes[b];
            w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            w.dstSet = set;
            w.dstBinding = b;
            w.descriptorCount = 1;
            w.descriptorType = type_of(kinds[b]);
            if (kinds[b] == Un) {
                const Record r = resources[b].record;
                buffers[b] = {v.records.handle(), r * record_stride, kRecordBytes[r]};
                w.pBufferInfo = &buffers[b];
            } else {
                // A storage image takes no sampler.
                const VkSampler sampler = kinds[b] == Pt ? point_clamp : kinds[b] == Ln ? linear_clamp : VK_NULL_HANDLE;
                images[b] = {sampler, resources[b].view, resources[b].layout};
                w.pImageInfo = &images[b];
            }
        }
        vkUpdateDescriptorSets(device.handle(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
        return set;
    }
};

velor_utils::Result<std::unique_ptr<Chain>> Chain::create(velor_gpu::Device& device,
                                                          const velor_gpu::ShaderLibrary& shaders) {
    // If build fails, the Impl goes out of scope and its destructor frees what was already made.
    auto impl = std::make_unique<Impl>(device, shaders);
    auto built = impl->build();
    if (!built) return velor_utils::error(built.error());
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<Chain>(new Chain(std::move(impl)));
}

Chain::Chain(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
Chain::~Chain() = default;

velor_utils::Result<void> Chain::prepare(uint32_t view_index, const ChainView& view, velor_gpu::TextureCache& cache) {
    Impl& s = *impl_;
    // Done before anything else changes, so a shader that fails to compile leaves the previously
    // prepared view and its sets intact.
    auto occlusion = s.occlusion_for(pipeline_key(view.settings, view.temporal_jitter));
    if (!occlusion) return velor_utils::error(occlusion.error());
    // The previous view's commands are done: its sets and level views go.
    check(vkResetDescriptorPool(s.device.handle(), s.pool, 0), "vkResetDescriptorPool");
    s.level_views.release();
    // Indices may arrive in any order; a gap is filled with empty states. The reference below is
    // taken after the resize, which may move the elements.
    if (s.views.size() <= view_index) s.views.resize(view_index + 1);
    ViewState& v = s.views[view_index];
    s.current = &v;
    v.occlusion = *occlusion;
    v.width = view.width;
    v.height = view.height;

    // Usages of their own keep these apart from other passes' textures of the same format and size.
    const auto texture = [&](Texture slot, VkFormat format, uint32_t levels = 1) {
        // The last argument gives each view and texture its own cache slot: with four textures per
        // view, Result of view 1 is 1 * 4 + 2 = 6. Without it, the two float textures of one level
        // would have identical descriptions.
        v.textures[slot] = &cache.get(ImageDesc{.width = view.width,
                                                .height = view.height,
                                                .mip_levels = levels,
                                                .format = format,
                                                .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
                                                .initial_layout = VK_IMAGE_LAYOUT_GENERAL},
                                      view_index * kTextureCount + slot);
    };
    texture(PreprocessedDepth, s.depth_format, kChainLevels);
    texture(Noisy, s.depth_format);
    texture(Result, s.depth_format);
    texture(DepthDifferences, VK_FORMAT_R32_UINT);

    // The records, written anew: the settings take effect in the frame they change.
    if (v.records.size() == 0) {
        // Made once per view index, since its size does not depend on the view's. Later frames
        // overwrite it in place, which is why the view's earlier commands must have completed.
        v.records = Buffer(s.device, kRecordCount * s.record_stride, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
    }
    ViewRecord record{};
    record.clip_to_view = general_inverse(view.projection).m;
    record.world_to_view = view.world_to_view.m;
    const float w = static_cast<float>(view.width);
    const float h = static_cast<float>(view.height);
    record.viewport = {0.0f, 0.0f, w, h};
    record.view_to_clip_x = view.projection(0, 0);
    // Target and viewport are equal because the view covers its whole target from the origin.
    const ViewportSize sizes{{w, h}, {w, h}};
    // The frame number comes first; the zeros fill the record up to the 16 bytes bound for it.
    const std::array<uint32_t, 4> globals = {view.frame, 0, 0, 0};
    const SsaoSettings settings{view.settings.radius, view.settings.thickness};
    v.records.write(ViewSlot * s.record_stride, std::as_bytes(std::span(&record, 1)));
    v.records.write(ViewportSlot * s.record_stride, std::as_bytes(std::span(&sizes, 1)));
    v.records.write(GlobalsSlot * s.record_stride, std::as_bytes(std::span(globals)));
    v.records.write(SettingsSlot * s.record_stride, std::as_bytes(std::span(&settings, 1)));

    using R = Impl::Resource;
    const Image& chain = *v.textures[PreprocessedDepth];
    const auto storage = [&](Texture t) { return R{v.textures[t]->view()}; };
    // The layout in which the depth, the normals and the Hilbert table are sampled.
    const R read_only{.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    R depth = read_only;
    depth.view = view.depth;
    R normals = read_only;
    normals.view = view.normals;
    R lut = read_only;
    lut.view = s.hilbert_index_lut.view();
    std::vector<R> preprocess = {depth};
    // A shader stores into a single level through a storage image, so the depth-chain pass needs a
    // view of each level.
    for (uint32_t level = 0; level < kChainLevels; ++level) preprocess.push_back(R{s.level_views.make(chain, level)});
    v.common_set = s.write(s.common_layout, kCommon, {R{.record = ViewSlot}, R{.record = ViewportSlot}}, v);
    v.pass_sets[0] = s.write(s.preprocess_depth_layout, kPreprocessDepth, preprocess, v);
    // The chain written by the first pass is sampled here in the general layout, which spares a
    // transition between the passes.
    v.pass_sets[1] = s.write(s.occlusion_layout, kOcclusion,
                             {R{chain.view()}, normals, lut, storage(Noisy), storage(DepthDifferences),
                              R{.record = GlobalsSlot}, R{.record = SettingsSlot}},
                             v);
    v.pass_sets[2] = s.write(s.spatial_denoise_layout, kSpatialDenoise,
                             {storage(Noisy), storage(DepthDifferences), storage(Result)}, v);
    return {};
}

namespace {

// Each pass reads what the one before wrote.
void pass_barrier(VkCommandBuffer commands) {
    // The destination includes writes as well as reads, so a later pass may also store to an image
    // that an earlier one wrote.
    compute::barrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                     VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
}

}  // namespace

// Replays what the last prepare set up and changes nothing in the chain itself. The command buffer
// must have finished before the next prepare resets the pool holding these sets.
void Chain::record(VkCommandBuffer commands) const {
    const Impl& s = *impl_;
    const ViewState& v = *s.current;
    // Every texture is rewritten over the whole view.
    for (const Image* t : v.textures) {
        // Starting from the undefined layout discards the old contents and works whatever layout a
        // texture was in, such as the read-only one that Result was left in by an earlier frame.
        velor_gpu::transition(commands, t->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_GENERAL);
    }
    const velor_gpu::TimedLabel group(s.device, commands, "ssao");
    const Dispatches groups = dispatches(v.width, v.height);
    // Pipelines, labels, workgroup counts and pass_sets share one index, so a new pass has to be
    // added to all four at the same position.
    const std::array<const Compiled*, 3> passes = {&s.preprocess_depth, v.occlusion, &s.spatial_denoise};
    constexpr std::array<std::string_view, 3> kLabels = {"ssao_preprocess_depth", "ssao", "ssao_spatial_denoise"};
    // The denoiser uses the occlusion's counts, as both work on 8 x 8 pixel groups.
    const std::array<std::array<uint32_t, 2>, 3> counts = {
        {{groups.chain_x, groups.chain_y}, {groups.occlusion_x, groups.occlusion_y},
         {groups.occlusion_x, groups.occlusion_y}}};
    for (size_t i = 0; i < passes.size(); ++i) {
        const velor_gpu::LabelScope pass(s.device, commands, kLabels[i]);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, passes[i]->pipeline);
        const VkDescriptorSet sets[] = {v.pass_sets[i], v.common_set};
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, passes[i]->layout, 0, 2, sets, 0, nullptr);
        vkCmdDispatch(commands, counts[i][0], counts[i][1], 1);
        // Also issued after the last pass, before the result changes layout.
        pass_barrier(commands);
    }
    // Only the result changes layout; the other textures stay in the general one.
    velor_gpu::transition(commands, v.textures[Result]->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Refers to the view prepared last, so a caller handling several views must fetch it before
// preparing the next one.
VkImageView Chain::ssao_texture() const { return impl_->current->textures[Result]->view(); }
VkFormat Chain::depth_format() const { return impl_->depth_format; }
// Grows with each new key and never shrinks, as pipelines are kept until the chain is destroyed.
size_t Chain::specialised_pipelines() const { return impl_->occlusion.size(); }

}  // namespace velor_pbr::ssao
