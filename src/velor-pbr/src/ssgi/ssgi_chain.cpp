/*
 * Builds the compute pipelines of a screen-space light chain once, then turns each view's frame
 * into textures, buffers and descriptor sets and records the passes over them. build compiles a
 * table of pipelines; prepare fetches the view's targets, uploads its record and writes one set
 * per bind group and layout for the step list; record walks that same list. The descriptor pool,
 * the level views and the current pointer are shared by all views, so a view has to be prepared,
 * recorded and finished on the GPU before the next one is prepared. Textures belong to the cache,
 * while matrices, sample state and frame parity stay in the per-view state and carry the history.
 */
#include "ssgi_chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "velor_pbr/ssgi/blue_noise.hpp"
#include "velor_utils/fatal.hpp"
#include "../compute_passes.hpp"
#include "../descriptor_writes.hpp"

namespace velor_pbr::ssgi {

namespace {

using velor_gpu::Buffer;
using velor_gpu::check;
using velor_gpu::Image;
using velor_gpu::ImageDesc;

// What a binding of a pass's set 0 holds.
enum class Kind : uint8_t { Texture, Storage, Buffer };
// One-letter forms let the binding lists below read as columns; the position in a list is the
// binding number.
constexpr Kind T = Kind::Texture;
constexpr Kind S = Kind::Storage;
constexpr Kind B = Kind::Buffer;

// One compute pipeline: a shader, its defines and the shape of its set 0. build files the result
// under id, so a row's place in the table does not decide where its pipeline ends up.
struct PipelineRow {
    SsgiPipeline id;
    std::string_view shader;
    std::vector<std::string_view> defines;
    std::vector<Kind> bindings;
    bool common = true;                // set 1
    uint32_t push_constant_bytes = 0;  // the bilateral filters' parameters
};

// Each list has to match, kind by kind, the resources that prepare puts into the bind group of the
// same pass. write compares the lengths alone, so a reordering here must be repeated there by
// hand.
const std::vector<Kind> kHiZMain = {T, S, S, S, S, S};
const std::vector<Kind> kHiZAdditional = {T, S, S};
const std::vector<Kind> kCompaction = {T, B, B, B, B};
const std::vector<Kind> kTracer = {T, T, T, T, B, B, B, S, S};
const std::vector<Kind> kReflectionSpatial = {T, T, T, T, B, T, T, S, B};
const std::vector<Kind> kTemporal = {T, T, T, T, B, T, S, B, T};
const std::vector<Kind> kBilateral = {T, T, T, B, S, B};

using P = SsgiPipeline;

// In the order of SsgiPipeline; the pyramid's rows take USE_R16FLOAT when its format is r16float.
std::vector<PipelineRow> pipeline_rows() {
    // The mirror variant of the three denoise shaders is the one without a ray define, while the
    // compaction and the tracer name MIRROR_RAY outright. IndirectArgs is the one row without set
    // 1. The 16 bytes of the bilateral rows must cover the DenoiseParams that record pushes.
    return {
        {P::HiZ, "ssgi_preprocess_depth.comp", {}, kHiZMain},
        {P::HiZAdditional, "ssgi_preprocess_depth.comp", {"HIERARCHICAL_DEPTH_ADDITIONAL"}, kHiZAdditional},
        {P::SurfaceTags, "ssgi_surface_tags.comp", {}, {T, T, T, T, S, S}},
        {P::Prepare, "ssgi_prepare.comp", {"USE_R16FLOAT"}, {T, T, S}},
        {P::TileCompactMirror, "ssgi_tile_compact.comp", {"MIRROR_RAY"}, kCompaction},
        {P::TileCompactGlossy, "ssgi_tile_compact.comp", {"GLOSSY_RAY"}, kCompaction},
        {P::TileCompactIndirect, "ssgi_tile_compact.comp", {"INDIRECT_RAY"}, kCompaction},
        {P::IndirectArgs, "ssgi_prepare_indirect_args.comp", {}, {B, B}, false},
        {P::SsrMirror, "ssgi_ssr.comp", {"MIRROR_RAY", "USE_R16FLOAT"}, kTracer},
        {P::SsrGlossy, "ssgi_ssr.comp", {"GLOSSY_RAY", "USE_R16FLOAT"}, kTracer},
        {P::SsrMirrorSpatial, "ssgi_denoise_spatial.comp", {"USE_R16FLOAT"}, kReflectionSpatial},
        {P::SsrMirrorTemporal, "ssgi_denoise_temporal.comp", {"USE_R16FLOAT"}, kTemporal},
        {P::SsrMirrorDenoise, "ssgi_denoise_bilateral.comp", {"USE_R16FLOAT"}, kBilateral, true, 16},
        {P::SsrGlossySpatial, "ssgi_denoise_spatial.comp", {"GLOSSY_RAY", "USE_R16FLOAT"}, kReflectionSpatial},
        {P::SsrGlossyTemporal, "ssgi_denoise_temporal.comp", {"GLOSSY_RAY", "USE_R16FLOAT"}, kTemporal},
        {P::SsrGlossyDenoise, "ssgi_denoise_bilateral.comp", {"GLOSSY_RAY", "USE_R16FLOAT"}, kBilateral, true, 16},
        {P::Ssid, "ssgi_ssid.comp", {"USE_R16FLOAT"}, {T, T, T, T, B, B, S}},
        {P::IndirectSpatial, "ssgi_denoise_spatial.comp", {"INDIRECT_RAY", "USE_R16FLOAT"}, {T, T, T, T, B, T, S, B}},
        {P::Temporal, "ssgi_denoise_temporal.comp", {"INDIRECT_RAY", "USE_R16FLOAT"}, kTemporal},
        {P::Denoise, "ssgi_denoise_bilateral.comp", {"INDIRECT_RAY", "USE_R16FLOAT"}, kBilateral, true, 16},
        {P::Upsample, "ssgi_upsample.comp", {"USE_R16FLOAT"}, {T, T, T, T, T, T, T, T, S, S}},
    };
}

// The textures of a view, in the order of their cache slots.
enum Texture : uint32_t {
    // The cache slot is view_index * kTextureCount + slot, so views cannot collide: SsgiOut is 9
    // and the count 15, which gives slot 9 for view 0 and slot 24 for view 1. New textures go
    // before kTextureCount.
    HierarchicalNormal,
    Temp,
    Reflection,
    ReflectionPdf,
    Noisy,
    ReflectionNoisy,
    PrevIndirect,
    PrevReflection,
    Radiance,
    SsgiOut,
    PrevRadiance,
    SsaoOut,
    SurfaceTags,
    // The two pyramids swap roles each frame: one is written while the other still holds the
    // view's previous depth for the temporal filters.
    PyramidEven,
    PyramidOdd,
    kTextureCount
};

// The buffers of a view.
enum BufferSlot : uint32_t { ExtractTags, RayList, TileList, RayCounters, IndirectArgs, kBufferCount };

constexpr VkImageUsageFlags kTargetUsage =
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

// One binding's content: an image view in a layout, or a whole buffer.
struct Resource {
    // The binding's Kind decides which half is read: buffer for a storage buffer, view otherwise.
    // GENERAL as the default suits the chain's own textures, which are sampled and stored to
    // without a layout change between passes.
    VkImageView view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_GENERAL;
    VkBuffer buffer = VK_NULL_HANDLE;
};

// What a view keeps between frames.
struct ViewState {
    std::array<Buffer, kBufferCount> buffers;
    Buffer common;
    VkDescriptorSet common_set = VK_NULL_HANDLE;
    // Advanced once per prepare and then copied into the record, so the sequence runs per view and
    // not per render call.
    SampleData sample;
    Mat4 previous_world_to_clip = Mat4::identity();
    // False until the first prepare, when previous_world_to_clip is still the identity and must
    // not be used for reprojection.
    bool has_previous = false;
    // Borrowed from the texture cache and fetched again by every prepare; this state does not own
    // them.
    std::array<Image*, kTextureCount> textures{};
    // Stored apart from frames, which prepare has already incremented by the time the pyramid is
    // read back.
    uint32_t parity = 0;  // which pyramid this frame writes
    uint64_t frames = 0;
    // Zero means the view was not prepared yet, since render_call starts at 1.
    uint64_t prepared_in = 0;  // the render call
};

}  // namespace

// Owns the Vulkan objects that outlive a frame, and the per-frame sets of the one view that is
// prepared at the moment.
struct Chain::Impl {
    velor_gpu::Device& device;
    struct Compiled {
        compute::Pipeline pass;
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        std::vector<Kind> bindings;
        bool common = true;
        uint32_t push_constant_bytes = 0;
    };
    std::array<Compiled, kSsgiPipelineCount> pipelines{};
    VkDescriptorSetLayout common_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkSampler nearest = VK_NULL_HANDLE;
    Image blue_noise;
    VkFormat pyramid_format = VK_FORMAT_R32_SFLOAT;
    // Growing this vector can move its elements, so prepare resizes first and takes its reference
    // and the current pointer afterwards.
    std::vector<ViewState> views;
    compute::LevelViews level_views;  // of the prepared view's pyramids
    // The prepared view's sets, by step index.
    std::vector<VkDescriptorSet> step_sets;
    // Null until the first prepare. record and the result getters dereference it unchecked, so
    // prepare has to come first.
    ViewState* current = nullptr;
    uint64_t render_call = 1;

    explicit Impl(velor_gpu::Device& d) : device(d), level_views(d.handle()) {}

    // Waits for the device because recorded commands may still use these objects. The null tests
    // matter when build stopped at a failed shader: the later pipelines' layouts, the pool and the
    // sampler were not created then.
    ~Impl() {
        const VkDevice d = device.handle();
        vkDeviceWaitIdle(d);
        level_views.release();
        for (Compiled& c : pipelines) {
            compute::destroy(d, c.pass);
            if (c.layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(d, c.layout, nullptr);
        }
        if (common_layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(d, common_layout, nullptr);
        if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(d, pool, nullptr);
        if (nearest != VK_NULL_HANDLE) vkDestroySampler(d, nearest, nullptr);
    }

    // Kind n of the list becomes the descriptor type of binding n, and anything that is neither T
    // nor S is a storage buffer.
    VkDescriptorSetLayout make_layout(const std::vector<Kind>& kinds) {
        std::vector<VkDescriptorType> types;
        for (Kind kind : kinds) {
            types.push_back(kind == T   ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER
                            : kind == S ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                        : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        }
        return compute::make_set_layout(device.handle(), types);
    }

    // Returns at the first shader that fails to compile and leaves the objects made so far to the
    // destructor. The pyramid format is settled before the loop because the pyramid's shader
    // variants depend on it.
    velor_utils::Result<void> build(const velor_gpu::ShaderLibrary& shaders, bool half_float_pyramid) {
        const VkDevice d = device.handle();
        // r32float where the device stores it from compute, else r16float.
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(device.physical(), VK_FORMAT_R32_SFLOAT, &properties);
        pyramid_format =
            !half_float_pyramid && (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0
                ? VK_FORMAT_R32_SFLOAT
                : VK_FORMAT_R16_SFLOAT;

        // Set 1 of the pipelines below, one storage buffer; it has to exist before the first
        // pipeline layout names it.
        common_layout = make_layout({B});

        for (const PipelineRow& row : pipeline_rows()) {
            Compiled& c = pipelines[static_cast<size_t>(row.id)];
            std::vector<velor_gpu::ShaderDefine> defines;
            for (std::string_view name : row.defines) defines.push_back({std::string(name)});
            const bool pyramid = row.id == P::HiZ || row.id == P::HiZAdditional;
            // The shader variant must agree with the image format: r16float was chosen either
            // because the caller asked for it or because r32float lacks storage support.
            if (pyramid && pyramid_format == VK_FORMAT_R16_SFLOAT) defines.push_back({"USE_R16FLOAT"});
            auto spirv = shaders.compile(velor_gpu::ShaderStage::Compute, row.shader, defines);
            if (!spirv) return velor_utils::error(spirv.error());
            c.bindings = row.bindings;
            c.common = row.common;
            c.push_constant_bytes = row.push_constant_bytes;
            c.layout = make_layout(row.bindings);
            // The pass's own set is set 0 and the common one set 1, the order in which record
            // binds them. A row without common passes a span of one, so its pipeline layout has no
            // set 1.
            const VkDescriptorSetLayout sets[] = {c.layout, common_layout};
            c.pass = compute::make_pipeline(d, *spirv, std::span(sets, row.common ? 2 : 1), row.push_constant_bytes);
        }

        // Enough for one view's frame: every step a set, plus the common one.
        constexpr uint32_t kSets = 40;
        // The per-set factors lie above the widest rows, which use 8 textures (Upsample), 5
        // storage images (the main pyramid pass) and 4 buffers (compaction). The 40 sets therefore
        // run out before the 400 texture or 240 image and buffer descriptors do.
        const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSets * 10},
                                              {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kSets * 6},
                                              {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSets * 6}};
        VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool_info.maxSets = kSets;
        pool_info.poolSizeCount = 3;
        pool_info.pPoolSizes = sizes;
        check(vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), "vkCreateDescriptorPool");

        nearest = compute::make_clamp_sampler(d, VK_FILTER_NEAREST);

        const RenderedImage noise = blue_noise_image();
        const ImageDesc noise_desc{.width = noise.width,
                                   .height = noise.height,
                                   .format = VK_FORMAT_R8G8B8A8_UNORM,
                                   .usage = VK_IMAGE_USAGE_SAMPLED_BIT};
        const uint64_t noise_bytes = noise.rgba.size();
        blue_noise = velor_gpu::upload_new_image(device, noise_desc, std::as_bytes(std::span(noise.rgba)),
                                                 std::span(&noise_bytes, 1));
        return {};
    }

    // Sets are not freed one by one; they last until the next prepare resets the whole pool.
    VkDescriptorSet allocate(VkDescriptorSetLayout layout) {
        return compute::allocate_set(device.handle(), pool, layout);
    }

    // Fills a set with resource n at binding n, typed by kind n. A list of another length is
    // fatal, since it means the table and the bind group have drifted apart.
    void write(VkDescriptorSet set, const std::vector<Kind>& kinds, const std::vector<Resource>& resources) {
        if (kinds.size() != resources.size()) velor_utils::fatal("a screen-space light set of the wrong size");
        // Sized in full before the loop because the writes keep pointers into the info vectors
        // until vkUpdateDescriptorSets; growing them inside the loop would leave those pointers
        // dangling.
        std::vector<VkDescriptorImageInfo> images(kinds.size());
        std::vector<VkDescriptorBufferInfo> buffers(kinds.size());
        std::vector<VkWriteDescriptorSet> writes(kinds.size());
        for (uint32_t b = 0; b < kinds.size(); ++b) {
            VkWriteDescriptorSet& w = writes[b];
            w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            w.dstSet = set;
            w.dstBinding = b;
            w.descriptorCount = 1;
            if (kinds[b] == B) {
                buffers[b] = {resources[b].buffer, 0, VK_WHOLE_SIZE};
                w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
                w.pBufferInfo = &buffers[b];
            } else {
                // Sampled images take the nearest sampler and their own layout. Storage images
                // need no sampler and are written as GENERAL whatever the resource says.
                images[b] = {kinds[b] == T ? nearest : VK_NULL_HANDLE, resources[b].view,
                             kinds[b] == T ? resources[b].layout : VK_IMAGE_LAYOUT_GENERAL};
                w.descriptorType =
                    kinds[b] == T ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
                w.pImageInfo = &images[b];
            }
        }
        vkUpdateDescriptorSets(device.handle(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
    }
};

velor_utils::Result<std::unique_ptr<Chain>> Chain::create(velor_gpu::Device& device,
                                                          const velor_gpu::ShaderLibrary& shaders,
                                                          bool half_float_pyramid) {
    // A failed build drops impl on return, and its destructor releases what was already created.
    auto impl = std::make_unique<Impl>(device);
    auto built = impl->build(shaders, half_float_pyramid);
    if (!built) return velor_utils::error(built.error());
    // The constructor is private, which std::make_unique could not call.
    auto chain = std::unique_ptr<Chain>(new Chain(std::move(impl)));
    // Copied out so that the getter in the header works without seeing Impl.
    chain->hierarchical_depth_format_ = chain->impl_->pyramid_format;
    return chain;
}

Chain::Chain(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
Chain::~Chain() = default;

// Raising the counter outdates the prepared_in of every view at once, without touching the views
// or their history.
void Chain::begin_frame() { ++impl_->render_call; }

// Must not run while commands of an earlier prepare are pending: it frees their sets, destroys
// their level views and may replace buffers. The order inside matters too, as the groups need the
// textures, buffers and level views made before them.
void Chain::prepare(uint32_t view_index, const ChainView& view, velor_gpu::TextureCache& cache) {
    Impl& s = *impl_;
    const VkDevice d = s.device.handle();
    // The previous view's commands are done: its sets and level views go.
    check(vkResetDescriptorPool(d, s.pool, 0), "vkResetDescriptorPool");
    s.level_views.release();
    // Indices may arrive in any order; views skipped by the growth get a default state without
    // history.
    if (s.views.size() <= view_index) s.views.resize(view_index + 1);
    ViewState& v = s.views[view_index];
    s.current = &v;
    const Extent viewport{view.width, view.height};
    const ScreenSpaceGlobalIllumination& settings = view.settings;

    // Textures by description and slot: the cache hands a view the same ones while its sizes stay.
    const Extent traced = traced_extent(viewport, settings.resolution_scale);
    const Extent pyramid = hierarchical_depth_extent(viewport);
    // Fetches a texture and stores it under its slot. PrevRadiance also gets colour attachment
    // usage because the lighting pass draws into it for the next frame; the others are written by
    // the chain itself.
    const auto texture = [&](Texture slot, Extent size, VkFormat format, uint32_t levels = 1) {
        v.textures[slot] = &cache.get(
            ImageDesc{.width = size.width,
                      .height = size.height,
                      .mip_levels = levels,
                      .format = format,
                      .usage = slot == PrevRadiance ? kTargetUsage | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : kTargetUsage,
                      .initial_layout = VK_IMAGE_LAYOUT_GENERAL},
            view_index * kTextureCount + slot);
    };
    constexpr VkFormat kColor = VK_FORMAT_R16G16B16A16_SFLOAT;
    constexpr VkFormat kScalar = VK_FORMAT_R16_SFLOAT;
    for (Texture slot :
         {HierarchicalNormal, Temp, Reflection, PrevIndirect, PrevReflection, Radiance, SsgiOut, PrevRadiance}) {
        texture(slot, viewport, kColor);
    }
    // These hold the tracers' raw output at the traced size. The spatial filters read them and
    // write Temp, which already has the full view size.
    for (Texture slot : {ReflectionPdf, Noisy, ReflectionNoisy}) texture(slot, traced, kColor);
    texture(SsaoOut, viewport, kScalar);
    texture(SurfaceTags, viewport, kScalar);
    texture(PyramidEven, pyramid, s.pyramid_format, kHierarchicalDepthLevels);
    texture(PyramidOdd, pyramid, s.pyramid_format, kHierarchicalDepthLevels);
    // Taken before the increment: frame 0 writes PyramidEven and reads PyramidOdd as the previous
    // depth, frame 1 does the reverse. Counting per view keeps the alternation intact when a view
    // sits out a render call.
    v.parity = static_cast<uint32_t>(v.frames % 2);
    v.prepared_in = s.render_call;
    ++v.frames;

    // Buffers kept while their sizes stay.
    const uint64_t pixels = uint64_t{viewport.width} * viewport.height * 4;
    // In the order of BufferSlot. The first two hold 4 bytes per pixel, so a 1920 by 1080 view
    // takes 8294400 bytes each; the product is widened to 64 bits at its first factor and cannot
    // overflow in 32.
    const std::array<uint64_t, kBufferCount> bytes = {pixels, pixels, denoise_tile_list_bytes(viewport), 12, 36};
    // RayCounters is cleared with vkCmdFillBuffer and so needs transfer usage; IndirectArgs feeds
    // vkCmdDispatchIndirect and so needs indirect usage.
    const std::array<VkBufferUsageFlags, kBufferCount> usages = {
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT};
    for (uint32_t b = 0; b < kBufferCount; ++b) {
        // A size change replaces the buffer and loses its contents. The old one can go at once
        // because the earlier commands have completed.
        if (v.buffers[b].size() != bytes[b]) v.buffers[b] = Buffer(s.device, bytes[b], usages[b], false);
    }

    // The record: matrices, the settings with the view's sizes, this frame's sample.
    CommonRecord record{};
    // The view transform applies first, then the projection; the inverse of this product takes
    // clip space straight back to world space.
    const Mat4 world_to_clip = view.projection * view.world_to_view;
    record.world_to_clip = world_to_clip.m;
    record.clip_to_world = general_inverse(world_to_clip).m;
    record.clip_to_view = general_inverse(view.projection).m;
    record.view_to_clip = view.projection.m;
    record.view_to_world = general_inverse(view.world_to_view).m;
    record.world_to_view = view.world_to_view.m;
    // The first frame reprojects onto itself: its history is empty anyway.
    record.prev_world_to_clip = (v.has_previous ? v.previous_world_to_clip : world_to_clip).m;
    record.camera_position = {view.camera_position[0], view.camera_position[1], view.camera_position[2], 1.0f};
    record.settings = settings;
    // Works on the record's copy, so the caller's settings stay as they were.
    set_view_sizes(record.settings, view.width, view.height, view.width, view.height);
    // Advanced before the copy below, so the shaders see this frame's sample and not the last one.
    advance_sample_data(v.sample, settings.resolution_scale);
    record.sample = v.sample;
    // Saved after the record took the old matrix. The other way round, the previous and current
    // matrices would be equal and camera motion would vanish from the reprojection.
    v.previous_world_to_clip = world_to_clip;
    v.has_previous = true;
    // The record's size is fixed, so one buffer serves the view for good; size 0 marks one that
    // was not created yet.
    if (v.common.size() == 0) {
        // A storage buffer for the chain, a uniform one for the lighting pass's settings.
        v.common = Buffer(s.device, sizeof(CommonRecord),
                          VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
    }
    // Overwrites the same memory each frame, which is one more reason the view's last commands
    // must have finished.
    v.common.write(0, std::as_bytes(std::span(&record, 1)));
    // Allocated anew each time because the pool reset above freed the previous one.
    v.common_set = s.allocate(s.common_layout);
    write_buffer_descriptor(d, v.common_set, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                            {v.common.handle(), 0, sizeof(CommonRecord)});

    // The bind groups by name, in binding order.
    const Image& pyramid_now = *v.textures[v.parity == 0 ? PyramidEven : PyramidOdd];
    // The opposite choice to the line above, so the temporal filters compare against the depth
    // this view built in its last prepared frame.
    const Image& pyramid_before = *v.textures[v.parity == 0 ? PyramidOdd : PyramidEven];
    // One view per level, because a storage image write goes to a single level. The second pyramid
    // pass samples level 4, written by the first, to fill levels 5 and 6.
    std::array<VkImageView, kHierarchicalDepthLevels> mips{};
    for (uint32_t level = 0; level < kHierarchicalDepthLevels; ++level) {
        mips[level] = s.level_views.make(pyramid_now, level);
    }
    const Resource depth{view.depth, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const auto gbuffer = [&](int i) { return Resource{view.gbuffer[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}; };
    const auto tex = [&](Texture t) { return Resource{v.textures[t]->view()}; };
    const auto buf = [&](BufferSlot b) { return Resource{.buffer = v.buffers[b].handle()}; };
    const auto mip = [&](uint32_t level) { return Resource{mips[level]}; };
    const Resource hi_z{pyramid_now.view()};
    const Resource previous_depth{pyramid_before.view()};
    const Resource noise{s.blue_noise.view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const Resource motion = gbuffer(5);
    // Keys must equal the names in the step list. Reflections go ReflectionNoisy, Temp,
    // Reflection, Temp, Reflection through tracer, spatial, temporal and two bilateral passes;
    // diffuse light goes Noisy, Temp, Radiance, Temp, Radiance. Both share Temp, so the two chains
    // cannot overlap. Radiance first carries the reprojected lit image that both tracers read, and
    // the diffuse temporal pass then overwrites it, so the tracers have to run before that.
    const std::map<std::string_view, std::vector<Resource>> groups = {
        {"hi_z_bind_group", {depth, mip(0), mip(1), mip(2), mip(3), mip(4)}},
        {"hi_z_additional_bind_group", {mip(4), mip(5), mip(6)}},
        {"surface_tags_bind_group",
         {depth, gbuffer(1), gbuffer(2), gbuffer(4), tex(HierarchicalNormal), tex(SurfaceTags)}},
        {"prepare_bind_group", {depth, tex(PrevRadiance), tex(Radiance)}},
        {"tile_compact_bind_group",
         {tex(SurfaceTags), buf(ExtractTags), buf(RayList), buf(TileList), buf(RayCounters)}},
        {"prepare_indirect_args_bind_group", {buf(RayCounters), buf(IndirectArgs)}},
        {"ssr_bind_group",
         {tex(HierarchicalNormal), hi_z, tex(Radiance), noise, buf(ExtractTags), buf(RayList), buf(RayCounters),
          tex(ReflectionNoisy), tex(ReflectionPdf)}},
        {"ssr_spatial_bind_group",
         {tex(HierarchicalNormal), hi_z, tex(ReflectionNoisy), noise, buf(TileList), tex(SurfaceTags),
          tex(ReflectionPdf), tex(Temp), buf(RayCounters)}},
        {"ssr_temporal_bind_group",
         {motion, depth, tex(Temp), tex(PrevReflection), buf(TileList), tex(SurfaceTags), tex(Reflection),
          buf(RayCounters), previous_depth}},
        {"ssr_denoise_bind_group1",
         {tex(HierarchicalNormal), hi_z, tex(Reflection), buf(TileList), tex(Temp), buf(RayCounters)}},
        {"ssr_denoise_bind_group2",
         {tex(HierarchicalNormal), hi_z, tex(Temp), buf(TileList), tex(Reflection), buf(RayCounters)}},
        {"ssid_bind_group",
         {tex(HierarchicalNormal), hi_z, tex(Radiance), noise, buf(RayList), buf(RayCounters), tex(Noisy)}},
        {"indirect_spatial_bind_group",
         {tex(HierarchicalNormal), hi_z, tex(Noisy), noise, buf(TileList), tex(SurfaceTags), tex(Temp),
          buf(RayCounters)}},
        {"temporal_bind_group",
         {motion, depth, tex(Temp), tex(PrevIndirect), buf(TileList), tex(SurfaceTags), tex(Radiance), buf(RayCounters),
          previous_depth}},
        {"denoise_bind_group1",
         {tex(HierarchicalNormal), hi_z, tex(Radiance), buf(TileList), tex(Temp), buf(RayCounters)}},
        {"denoise_bind_group2",
         {tex(HierarchicalNormal), hi_z, tex(Temp), buf(TileList), tex(Radiance), buf(RayCounters)}},
        {"upsample_bind_group",
         {depth, tex(HierarchicalNormal), tex(Radiance), tex(Reflection), gbuffer(0), gbuffer(1), gbuffer(2),
          gbuffer(3), tex(SsgiOut), tex(SsaoOut)}},
    };

    // Kept for record, which has to walk the very list the sets below were written for.
    steps_ = ssgi_pass_sequence(viewport, settings, true);
    // One set per bind group and layout: the mirror and glossy chains share theirs.
    std::map<std::pair<std::string_view, VkDescriptorSetLayout>, VkDescriptorSet> written;
    // Parallel to steps_, so record finds a step's set by its index; copy steps keep the null
    // handle.
    s.step_sets.assign(steps_.size(), VK_NULL_HANDLE);
    for (size_t i = 0; i < steps_.size(); ++i) {
        const SsgiStep& step = steps_[i];
        if (step.kind != SsgiStepKind::Compute) continue;
        const Impl::Compiled& c = s.pipelines[static_cast<size_t>(step.pipeline)];
        // A set is tied to the layout it was allocated with, so the name alone is not enough. The
        // layout alone is not either: the two bilateral passes of a chain use one pipeline with
        // Temp and the result swapped.
        const auto key = std::make_pair(step.bind_group, c.layout);
        auto found = written.find(key);
        // The first step with this pair allocates and writes the set, and later ones reuse it. A
        // name absent from groups is fatal, as the pass would otherwise run on an unwritten set.
        if (found == written.end()) {
            const auto group = groups.find(step.bind_group);
            if (group == groups.end()) velor_utils::fatal("a screen-space light pass without its bind group");
            const VkDescriptorSet set = s.allocate(c.layout);
            s.write(set, c.bindings, group->second);
            found = written.emplace(key, set).first;
        }
        s.step_sets[i] = found->second;
    }
}

namespace {

// Every pass reads what the one before wrote, indirect arguments included.
void chain_barrier(VkCommandBuffer commands) {
    // A global barrier after each step rather than one per resource. The draw-indirect stage is
    // included because group counts written by a compute pass are fetched there, before the next
    // shader starts.
    compute::barrier(
        commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT,
        VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
            VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
}

// Copy steps name their textures by label. Just the two results that serve as history and their
// previous-frame copies are known here; another label is fatal.
Texture texture_named(std::string_view label) {
    static const std::map<std::string_view, Texture> kNames = {
        {"ssgi_reflection_texture", Reflection},
        {"ssgi_prev_reflection_texture", PrevReflection},
        {"ssgi_radiance_texture", Radiance},
        {"ssgi_prev_indirect_texture", PrevIndirect},
    };
    const auto found = kNames.find(label);
    if (found == kNames.end()) velor_utils::fatal("a screen-space light copy of an unknown texture");
    return found->second;
}

}  // namespace

// Needs a prepare of the same view first, and the command buffer must finish before the next one,
// since the sets it binds live in the shared pool.
void Chain::record(VkCommandBuffer commands) const {
    const Impl& s = *impl_;
    const ViewState& v = *s.current;
    // The results are rewritten over the whole view.
    for (Texture t : {SsgiOut, SsaoOut}) {
        // UNDEFINED drops last frame's contents, which is fine for targets that are rewritten, and
        // spares tracking whether they were last left readable or are new.
        velor_gpu::transition(commands, v.textures[t]->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_GENERAL);
    }
    const velor_gpu::TimedLabel group(s.device, commands, "ssgi");
    for (size_t i = 0; i < steps_.size(); ++i) {
        const SsgiStep& step = steps_[i];
        if (step.kind == SsgiStepKind::Copy) {
            const Image& from = *v.textures[texture_named(step.copy_source)];
            const Image& to = *v.textures[texture_named(step.copy_destination)];
            VkImageCopy region{};
            region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.dstSubresource = region.srcSubresource;
            // The textures a copy can name all have the view's size, so the destination's extent
            // covers the source as well.
            region.extent = {to.desc().width, to.desc().height, 1};
            vkCmdCopyImage(commands, from.handle(), VK_IMAGE_LAYOUT_GENERAL, to.handle(), VK_IMAGE_LAYOUT_GENERAL, 1,
                           &region);
            chain_barrier(commands);
            continue;
        }
        const Impl::Compiled& c = s.pipelines[static_cast<size_t>(step.pipeline)];
        if (step.clears_ray_counters) {
            // The counters have to be zero before this step runs; the barrier that follows keeps
            // its shader from reading or adding to them before the fill lands.
            vkCmdFillBuffer(commands, v.buffers[RayCounters].handle(), 0, VK_WHOLE_SIZE, 0);
            chain_barrier(commands);
        }
        const velor_gpu::LabelScope pass(s.device, commands, step.label);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, c.pass.pipeline);
        const VkDescriptorSet sets[] = {s.step_sets[i], v.common_set};
        // The count has to agree with the row's common flag: a pipeline layout built with one set
        // cannot take a second.
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, c.pass.layout, 0,
                                step.binds_common_group ? 2 : 1, sets, 0, nullptr);
        // Present on steps with filter parameters. sizeof of the reference is the size of
        // DenoiseParams, which has to fit the push constant range declared in the pipeline's row.
        if (step.denoise_entry) {
            const DenoiseParams& params = kDenoiseParams.at(*step.denoise_entry);
            vkCmdPushConstants(commands, c.pass.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(params), &params);
        }
        if (step.dispatch == SsgiDispatch::Direct) {
            vkCmdDispatch(commands, step.groups.width, step.groups.height, 1);
        } else {
            // The group counts come from the GPU: the indirect-arguments pass reads RayCounters
            // and writes them, so it must run earlier in the list. Each command is three 32-bit
            // counts, 12 bytes, so the offset may be at most 24 in the 36-byte buffer.
            vkCmdDispatchIndirect(commands, v.buffers[IndirectArgs].handle(), step.indirect_offset);
        }
        chain_barrier(commands);
    }
    for (Texture t : {SsgiOut, SsaoOut}) {
        // The lighting pass samples these two, so they leave GENERAL; the next record brings them
        // back.
        velor_gpu::transition(commands, v.textures[t]->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
}

// This and the getters below follow current, so they answer for the view prepared last and change
// with the next prepare.
VkBuffer Chain::settings_buffer() const { return impl_->current->common.handle(); }
VkImageView Chain::ssgi_texture() const { return impl_->current->textures[SsgiOut]->view(); }
VkImageView Chain::ssao_texture() const { return impl_->current->textures[SsaoOut]->view(); }
const Image& Chain::prev_radiance_texture() const { return *impl_->current->textures[PrevRadiance]; }

// Copies the pyramid to a host buffer and widens it to float, blocking until the GPU is done. The
// view's recorded commands must have been submitted before, or the levels hold older contents.
std::vector<std::vector<float>> Chain::read_hierarchical_depth(uint32_t view_index) {
    Impl& s = *impl_;
    // Empty for an unknown view and for one prepared before the latest begin_frame, whose textures
    // the cache may have given up.
    if (view_index >= s.views.size() || s.views[view_index].prepared_in != s.render_call) return {};
    const ViewState& v = s.views[view_index];
    const Image& pyramid = *v.textures[v.parity == 0 ? PyramidEven : PyramidOdd];
    // Bytes per texel of the two formats build can choose.
    const uint32_t texel = s.pyramid_format == VK_FORMAT_R32_SFLOAT ? 4 : 2;
    std::vector<VkBufferImageCopy> regions;
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < kHierarchicalDepthLevels; ++level) {
        // Each level halves the one before, rounding down: a width of 512 gives 64 at level 3.
        const uint32_t w = pyramid.desc().width >> level;
        const uint32_t h = pyramid.desc().height >> level;
        VkBufferImageCopy region{};
        // Levels lie back to back: with r32float, a 512 by 256 level 0 takes 524288 bytes and
        // level 1 starts there. Row length stays zero, which means tightly packed rows.
        region.bufferOffset = bytes;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        region.imageExtent = {w, h, 1};
        regions.push_back(region);
        bytes += uint64_t{w} * h * texel;
    }
    Buffer readback(s.device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    s.device.submit_and_wait([&](VkCommandBuffer commands) {
        // The chain leaves the pyramid in GENERAL, and its closing barriers already make shader
        // writes visible to transfer reads.
        vkCmdCopyImageToBuffer(commands, pyramid.handle(), VK_IMAGE_LAYOUT_GENERAL, readback.handle(),
                               static_cast<uint32_t>(regions.size()), regions.data());
    });
    std::vector<std::vector<float>> levels;
    const auto* data = static_cast<const std::byte*>(readback.data());
    for (uint32_t level = 0; level < kHierarchicalDepthLevels; ++level) {
        const uint64_t count = uint64_t{regions[level].imageExtent.width} * regions[level].imageExtent.height;
        std::vector<float> values(count);
        for (uint64_t i = 0; i < count; ++i) {
            // Level offset plus texel index, with no row padding to account for; memcpy reads the
            // value without relying on alignment or aliasing.
            const std::byte* at = data + regions[level].bufferOffset + i * texel;
            if (texel == 4) {
                std::memcpy(&values[i], at, 4);
            } else {
                uint16_t half = 0;
                std::memcpy(&half, at, 2);
                // Half float layout: 1 sign bit, 5 exponent bits, 10 mantissa bits. The sign is
                // used below just as zero or not zero.
                const uint32_t sign = (half & 0x8000u) << 16;
                const uint32_t exponent = (half >> 10) & 0x1fu;
                const uint32_t mantissa = half & 0x3ffu;
                // A zero exponent is a subnormal, mantissa times 2^-24. Otherwise the implied
                // leading bit 0x400 is added, and 25 is the bias 15 plus the 10 mantissa bits:
                // 0x3800 has exponent 14 and mantissa 0, so 1024 times 2^-11 gives 0.5.
                const float magnitude =
                    exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                  : std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
                values[i] = sign != 0 ? -magnitude : magnitude;
            }
        }
        levels.push_back(std::move(values));
    }
    return levels;
}

}  // namespace velor_pbr::ssgi
