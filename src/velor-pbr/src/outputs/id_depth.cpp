/*
 * Draws labelled meshes into a float depth image and an integer id image, one viewport tile per
 * camera, and brings both back to the CPU. render and render_batch go through State::draw, which
 * copies the images into a padded readback buffer and cuts the tiles out of it; the flat calls go
 * through State::flat, where a compute pass writes the flat buffers. Both paths check their
 * inputs, take targets from a cache, call record_tiles inside one blocking submission and only
 * then read the mapped buffers. Targets, tables and buffers live in State and are reused, so calls
 * on one renderer must not overlap.
 */
#include "velor_pbr/outputs/id_depth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/bounding_sphere.hpp"
#include "velor_pbr/embedded_shaders.hpp"
#include "velor_pbr/outputs/batch_color.hpp"
#include "velor_pbr/outputs/uniform_tables.hpp"
#include "velor_pbr/renderer.hpp"
#include "velor_pbr/tonemap.hpp"
#include "linearizer.hpp"
#include "../pass_recording.hpp"

namespace velor_pbr::outputs {
namespace {

using velor_gpu::Buffer;
using velor_gpu::Image;
using velor_gpu::ImageDesc;

// Both targets that are read back hold 4 bytes a texel; capture_row_bytes, the copy offsets and
// the memcpy sizes in draw rely on that.
constexpr VkFormat kDepthTarget = VK_FORMAT_R32_SFLOAT;
constexpr VkFormat kIdTarget = VK_FORMAT_R32_UINT;
constexpr VkFormat kZBuffer = VK_FORMAT_D32_SFLOAT;

// Push constants of the unbatched draw. view_depth_row, applied to a position (x, y, z, 1) in the
// mesh's frame, gives the distance along the camera's viewing axis.
struct IdDepthDraw {
    std::array<float, 16> model_view_projection;
    std::array<float, 4> view_depth_row;
    std::array<uint32_t, 4> id;
};
// The shaders read this block by offset and Vulkan guarantees only 128 bytes of push constants, so
// the size is pinned: 64 + 16 + 16 = 96.
static_assert(sizeof(IdDepthDraw) == 96);

using GpuMesh = MeshBuffers;

// What one pass writes: both targets, or one of them where untagged
// instances (id 0) reach the depth but must not hide tagged ones.
enum class Outputs { Both, DepthOnly, IdsOnly };

// One camera into one tile, drawing every instance or those of one world.
struct TileDraw {
    Tile tile;
    Camera camera;
    // When set, world is ignored and instances of any world are drawn. It also steers record_tiles
    // to the push-constant path instead of the tables.
    bool every_world = false;
    uint32_t world = 0;
};

VkRenderingAttachmentInfo clear_attachment(VkImageView view, VkImageLayout layout, VkClearValue clear) {
    return attachment(view, layout, VK_ATTACHMENT_LOAD_OP_CLEAR, clear);
}

// The radical inverse of n in base b.
float halton(uint32_t n, uint32_t b) {
    float f = 1.0f / static_cast<float>(b);
    float sum = 0.0f;
    // Takes the digits of n from the lowest up and places them behind the point: 11 in base 2 is
    // 1011, which gives 1/2 + 1/4 + 0 + 1/16 = 0.8125. For n = 0 the loop does not run and the
    // result is 0.
    while (n > 0) {
        sum += f * static_cast<float>(n % b);
        f /= static_cast<float>(b);
        n /= b;
    }
    return sum;
}

}  // namespace

// Bytes of one image row at 4 bytes a texel, rounded up to a multiple of 256: a width of 100 needs
// 400 bytes and gets 512, while a width of 64 stays at 256. The width is widened first so that the
// product cannot overflow 32 bits.
uint64_t capture_row_bytes(uint32_t width) { return (static_cast<uint64_t>(width) * 4 + 255) / 256 * 256; }

std::array<uint8_t, 4> segmentation_color(uint32_t id, SegmentationKey key) {
    // Linear values, stored as an sRGB target stores them.
    if (key == SegmentationKey::Plain) {
        // Only red carries the id, and the clamp makes ids from 255 up share full red.
        return {linear_to_srgb_byte(std::min(static_cast<float>(id) / 255.0f, 1.0f)), 0, 0, 255};
    }
    // Black is kept for untagged pixels; the channels of other ids start at 0.1, so they do not
    // turn black.
    if (id == 0) return {0, 0, 0, 255};
    // Each channel uses a different base, so neighbouring ids land far apart in colour. Id 1 gives
    // n = 11, whose inverses 0.8125, 0.7037 and 0.28 become the linear values 0.75, 0.663 and
    // 0.324.
    const uint32_t n = id + 10u;
    return {linear_to_srgb_byte(0.1f + 0.8f * halton(n, 2)), linear_to_srgb_byte(0.1f + 0.8f * halton(n, 3)),
            linear_to_srgb_byte(0.1f + 0.8f * halton(n, 5)), 255};
}

// Colours each id on its own and writes four bytes at the same pixel index, so the pixel order is
// kept. The depth values play no part.
RenderedImage segmentation_display(const IdDepthImage& image, SegmentationKey key) {
    RenderedImage display{image.width, image.height, std::vector<uint8_t>(image.ids.size() * 4)};
    for (size_t i = 0; i < image.ids.size(); ++i) {
        const auto color = segmentation_color(image.ids[i], key);
        std::memcpy(&display.rgba[i * 4], color.data(), 4);
    }
    return display;
}

// The batched draw's per-call data: the per-world instances folded into
// shared ones and their rows of the batch view, mesh and segmentation tables.
struct BatchTables {
    // rows, meshes.offsets and slots run in parallel: index r means the same shared instance in
    // each, and record_pass relies on it.
    std::vector<FoldedInstance> rows;
    BatchRecords views;
    BatchRecords meshes;
    std::vector<std::optional<uint32_t>> slots;  // per row: its segmentation slot, none when untagged
};

// A storage buffer one product of a flat batch is also written into: the ids, else the depth.
struct ProductDestination {
    // Null means no further copy is made. Otherwise the buffer must hold at least the layout's
    // bytes, which flat checks before it records anything.
    const velor_gpu::Buffer* buffer = nullptr;
    bool ids = false;
};

// Members are constructed in the order they are declared, and pipelines takes shaders in its
// constructor, so shaders has to stay above it.
struct IdDepthRenderer::State {
    velor_gpu::Device& device;
    velor_gpu::ShaderLibrary shaders;
    velor_gpu::SetLayoutCache set_layouts;
    velor_gpu::PipelineCache pipelines;
    velor_gpu::TextureCache targets;
    // The enum's value is the index here and in batch_pipelines, so a new Outputs value needs both
    // arrays enlarged.
    std::array<velor_gpu::Pipeline, 3> pipelines_by_output{};  // by Outputs
    std::array<velor_gpu::Pipeline, 3> batch_pipelines{};      // the same, batched
    // The batch tables' buffers and their sets (view, mesh, segmentation),
    // written again when a buffer grows; the device is idle between calls.
    std::array<Buffer, 3> table_buffers;
    std::array<VkDescriptorSet, 3> table_sets{};
    std::array<VkDescriptorSetLayout, 3> table_layouts{};
    VkDescriptorPool table_pool = VK_NULL_HANDLE;
    // Keeps the staged bytes between batch_tables, which prepares them, and upload_tables, which
    // copies them to the GPU.
    SegmentationTable segmentation;
    std::optional<Linearizer> linearizer;
    // A MeshId is an index into this vector and into mesh_bounds, so the two must grow together.
    std::vector<GpuMesh> meshes;
    std::vector<BoundingSphere> mesh_bounds;  // by mesh, in its frame
    // Holds the depth plane followed by the id plane for draw. It is replaced only when too small,
    // so it may be larger than the current image needs.
    Buffer readback;
    // This buffer and flat_ids are sized to the last flat layout and replaced as a pair.
    Buffer flat_depth;
    Buffer flat_ids;

    explicit State(velor_gpu::Device& d) : device(d), set_layouts(d), pipelines(d, shaders), targets(d) {}
    // The wait comes first because neither the pool nor the members released after this body may
    // be destroyed while the GPU still uses them. Destroying the pool also frees the three table
    // sets.
    ~State() {
        vkDeviceWaitIdle(device.handle());
        if (table_pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device.handle(), table_pool, nullptr);
    }

    BatchTables batch_tables(std::span<const LabeledInstance> instances, std::span<const TileDraw> tiles);
    void upload_tables(const BatchTables& tables);

    // Borrowed from the targets cache and used only up to the end_frame call that follows the
    // submission.
    struct Targets {
        Image* depth;
        Image* ids;
        Image* zbuffer;
    };
    velor_utils::Result<void> check_inputs(std::span<const LabeledInstance> instances,
                                           std::span<const TileDraw> tiles) const;
    Targets targets_of(uint32_t width, uint32_t height);
    velor_utils::Result<FlatBatch> flat(uint32_t width, uint32_t height, uint32_t batch_resolution,
                                        std::span<const LabeledInstance> instances, std::span<const Camera> cameras,
                                        const velor_gpu::ExportBuffer* depth_export,
                                        const velor_gpu::ExportBuffer* id_export, ProductDestination into = {});
    void record_tiles(VkCommandBuffer commands, uint32_t width, uint32_t height,
                      std::span<const LabeledInstance> instances, std::span<const TileDraw> tiles, const Targets& t);
    void record_pass(VkCommandBuffer commands, uint32_t width, uint32_t height,
                     std::span<const LabeledInstance> instances, std::span<const TileDraw> tiles, const Targets& t,
                     Outputs outputs, const BatchTables* tables);
    velor_utils::Result<std::vector<IdDepthImage>> draw(uint32_t width, uint32_t height,
                                                        std::span<const LabeledInstance> instances,
                                                        std::span<const TileDraw> tiles, uint32_t tile_count,
                                                        const BatchedCamera& layout);
};

IdDepthRenderer::IdDepthRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
IdDepthRenderer::~IdDepthRenderer() = default;

// Builds six pipelines, three output variants each in an unbatched and a batched form, and then
// the linearizer. The first failure returns its error, and the partly built state is released with
// its unique_ptr.
velor_utils::Result<std::unique_ptr<IdDepthRenderer>> IdDepthRenderer::create(velor_gpu::Device& device) {
    auto state = std::make_unique<State>(device);
    add_embedded_shaders(state->shaders);
    velor_gpu::GraphicsPipelineDesc desc;
    desc.vertex_shader = "id_depth.vert";
    desc.fragment_shader = "id_depth.frag";
    desc.vertex_stride = sizeof(Vertex);
    desc.attributes = {{0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)}};
    desc.push_constant_bytes = sizeof(IdDepthDraw);
    desc.depth_format = kZBuffer;
    // The formats must follow the order in which record_pass pushes its colour attachments, depth
    // before ids, because dynamic rendering requires pipeline and attachments to agree.
    const struct {
        Outputs outputs;
        std::vector<velor_gpu::ColorTarget> targets;
        const char* define;
    } variants[] = {
        {Outputs::Both, {{kDepthTarget, velor_gpu::Blend::None}, {kIdTarget, velor_gpu::Blend::None}}, nullptr},
        {Outputs::DepthOnly, {{kDepthTarget, velor_gpu::Blend::None}}, "DEPTH_OUTPUT_ONLY"},
        {Outputs::IdsOnly, {{kIdTarget, velor_gpu::Blend::None}}, "ID_OUTPUT_ONLY"},
    };
    const velor_gpu::GraphicsPipelineDesc single = desc;
    // A dynamic uniform buffer lets one set be bound at another offset for each draw, so no set
    // per instance or tile is needed. The three layouts are identical; the set index alone tells
    // view, mesh and segmentation apart.
    const VkDescriptorSetLayout table_layout =
        state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT}});
    state->table_layouts = {table_layout, table_layout, table_layout};
    velor_gpu::GraphicsPipelineDesc batched = desc;
    // The batched shaders get everything from the three sets, so this form has no push constants.
    batched.push_constant_bytes = 0;
    batched.set_layouts = {state->table_layouts.begin(), state->table_layouts.end()};
    for (const auto& v : variants) {
        for (bool batch : {false, true}) {
            // Starting again from a fresh copy each round keeps the defines of one variant from
            // piling up in the next.
            desc = batch ? batched : single;
            desc.color_targets = v.targets;
            if (batch) desc.defines.push_back({"BATCH"});
            if (v.define != nullptr) desc.defines.push_back({v.define});
            // The winding as given, as the colour passes cull it (scene.hpp: a mirrored mesh comes turned over).
            desc.cull = VK_CULL_MODE_BACK_BIT;
            auto pipeline = state->pipelines.get(desc);
            if (!pipeline) return velor_utils::error(pipeline.error());
            auto& by_output = batch ? state->batch_pipelines : state->pipelines_by_output;
            by_output[static_cast<size_t>(v.outputs)] = *pipeline;
        }
    }
    auto linearizer = Linearizer::create(device, state->shaders);
    if (!linearizer) return velor_utils::error(linearizer.error());
    state->linearizer.emplace(std::move(*linearizer));
    return std::unique_ptr<IdDepthRenderer>(new IdDepthRenderer(std::move(state)));
}

// The mesh is checked before anything is uploaded, so a refused one leaves both vectors as they
// were. The returned id is the position just filled: the first mesh gets 0.
velor_utils::Result<MeshId> IdDepthRenderer::add_mesh(const MeshData& mesh) {
    if (auto checked = check_mesh(mesh); !checked) return velor_utils::error(checked.error());
    State& s = *state_;
    s.meshes.push_back(upload_mesh(s.device, mesh.vertices, mesh.indices));
    s.mesh_bounds.push_back(mesh_bounding_sphere(mesh.vertices));
    return static_cast<MeshId>(s.meshes.size() - 1);
}

velor_utils::Result<IdDepthImage> IdDepthRenderer::render(std::span<const LabeledInstance> instances,
                                                          const Camera& camera, uint32_t width, uint32_t height) {
    const uint32_t side = state_->device.properties().limits.maxImageDimension2D;
    // Zero sides are refused along with those past the device's limit, since the height later
    // divides the width for the aspect ratio.
    if (width == 0 || height == 0 || width > side || height > side) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadViewSize), width, height, side));
    }
    auto layout = BatchedCamera::create(1, 1, width, height);
    if (!layout) return velor_utils::error(layout.error());
    // A single tile covers the whole image and draws instances of any world, so this call uses
    // push constants and no batch tables.
    const TileDraw tile{layout->tile(0), camera, true, 0};
    // As in colour, what lies wholly beyond the far plane is left out.
    std::vector<LabeledInstance> kept;
    kept.reserve(instances.size());
    for (const LabeledInstance& instance : instances) {
        const bool known = instance.mesh < state_->mesh_bounds.size();  // unknown ones fail the draw's check
        // The projection is infinite and cuts nothing off in the distance, so the far limit has to
        // be applied here. The test is on the whole bounding sphere, so a mesh that straddles the
        // limit is drawn complete.
        if (known && beyond_far_plane(camera, placed_sphere(instance.transform, state_->mesh_bounds[instance.mesh]))) {
            continue;
        }
        kept.push_back(instance);
    }
    auto images = state_->draw(width, height, kept, std::span(&tile, 1), 1, *layout);
    if (!images) return velor_utils::error(images.error());
    // draw returns one image per tile, and one tile was asked for, so front exists.
    return std::move(images->front());
}

velor_utils::Result<std::vector<IdDepthImage>> IdDepthRenderer::render_batch(const BatchedCamera& batch,
                                                                             std::span<const LabeledInstance> instances,
                                                                             std::span<const Camera> cameras) {
    const uint32_t side = state_->device.properties().limits.maxImageDimension2D;
    if (batch.width() > side || batch.height() > side) {
        return velor_utils::error(fmt::format(fmt::runtime(kBatchTooLarge), batch.width(), batch.height(), side));
    }
    // Fewer cameras than tiles are accepted. The tiles left over still get an image each, holding
    // the clear values: infinite depth and id 0.
    if (cameras.size() > batch.tile_count()) {
        return velor_utils::error(fmt::format(fmt::runtime(kCamerasPastTiles), cameras.size(), batch.tile_count()));
    }
    std::vector<TileDraw> tiles;
    // Camera k looks into world k and fills tile k; the batched draw relies on these three indices
    // being equal.
    for (uint32_t k = 0; k < cameras.size(); ++k) tiles.push_back({batch.tile(k), cameras[k], false, k});
    return state_->draw(batch.width(), batch.height(), instances, tiles, batch.tile_count(), batch);
}

// Passes no export and no further destination, so the products reach the caller only as the
// returned CPU vectors.
velor_utils::Result<FlatBatch> IdDepthRenderer::render_flat(uint32_t width, uint32_t height,
                                                           uint32_t batch_resolution,
                                                           std::span<const LabeledInstance> instances,
                                                           std::span<const Camera> cameras) {
    return state_->flat(width, height, batch_resolution, instances, cameras, nullptr, nullptr);
}

// Writes one product into the given buffer, the ids or the depth as the flag says. Both are still
// returned on the CPU.
velor_utils::Result<FlatBatch> IdDepthRenderer::render_flat_into(uint32_t width, uint32_t height,
                                                                uint32_t batch_resolution,
                                                                std::span<const LabeledInstance> instances,
                                                                std::span<const Camera> cameras,
                                                                const velor_gpu::Buffer& into, bool ids) {
    return state_->flat(width, height, batch_resolution, instances, cameras, nullptr, nullptr, {&into, ids});
}

velor_utils::Result<FlatBatch> IdDepthRenderer::render_flat_to_export(uint32_t width, uint32_t height,
                                                                     uint32_t batch_resolution,
                                                                     std::span<const LabeledInstance> instances,
                                                                     std::span<const Camera> cameras,
                                                                     const velor_gpu::ExportBuffer& depth_export,
                                                                     const velor_gpu::ExportBuffer& id_export) {
    return state_->flat(width, height, batch_resolution, instances, cameras, &depth_export, &id_export);
}

// Either pointer may be null to leave that export out; with both null this does the same as
// render_flat.
velor_utils::Result<FlatBatch> IdDepthRenderer::render_flat_to_export(uint32_t width, uint32_t height,
                                                                     uint32_t batch_resolution,
                                                                     std::span<const LabeledInstance> instances,
                                                                     std::span<const Camera> cameras,
                                                                     const velor_gpu::ExportBuffer* depth_export,
                                                                     const velor_gpu::ExportBuffer* id_export) {
    return state_->flat(width, height, batch_resolution, instances, cameras, depth_export, id_export);
}

// Renders a square grid of tiles into one texture, lets the linearizer write depth and ids into
// the flat buffers, and copies those to exports, to the extra destination and to CPU vectors. All
// checks come before the targets and buffers are touched, so a refused call changes none of them.
velor_utils::Result<FlatBatch> IdDepthRenderer::State::flat(uint32_t width, uint32_t height,
                                                          uint32_t batch_resolution,
                                                          std::span<const LabeledInstance> instances,
                                                          std::span<const Camera> cameras,
                                                          const velor_gpu::ExportBuffer* depth_export,
                                                          const velor_gpu::ExportBuffer* id_export,
                                                          ProductDestination into) {
    State& s = *this;
    // Depth and ids share the layout: one channel each.
    auto layout = batch_output_layout(width, height, batch_resolution, BatchOutputMode::Segmentation,
                                      s.device.properties().limits);
    if (!layout) return velor_utils::error(layout.error());
    // The grid is square: a batch_resolution of 4 gives 16 tiles and takes up to 16 cameras.
    const uint32_t tile_count = batch_resolution * batch_resolution;
    if (cameras.size() > tile_count) {
        return velor_utils::error(fmt::format(fmt::runtime(kCamerasPastTiles), cameras.size(), tile_count));
    }
    auto grid = BatchedCamera::create(batch_resolution, batch_resolution, layout->texture_size, layout->texture_size);
    if (!grid) return velor_utils::error(grid.error());
    std::vector<TileDraw> tiles;
    for (uint32_t k = 0; k < cameras.size(); ++k) tiles.push_back({grid->tile(k), cameras[k], false, k});
    // This must precede recording, where mesh ids are used as indices without a further test.
    if (auto checked = s.check_inputs(instances, tiles); !checked) return velor_utils::error(checked.error());
    for (const velor_gpu::ExportBuffer* exported : {depth_export, id_export}) {
        if (exported != nullptr && exported->size() != layout->bytes()) {
            return velor_utils::error(fmt::format(fmt::runtime(kExportSize), exported->size(), layout->bytes()));
        }
    }
    // A plain destination may be larger than the layout, unlike an export, whose size must match
    // exactly.
    if (into.buffer != nullptr && into.buffer->size() < layout->bytes()) {
        return velor_utils::error(
            fmt::format(fmt::runtime(kFlatDestinationSize), into.buffer->size(), layout->bytes()));
    }

    const uint32_t side = layout->texture_size;
    const State::Targets target = s.targets_of(side, side);
    const uint64_t bytes = layout->bytes();
    constexpr VkBufferUsageFlags kUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    // Testing the depth buffer is enough because both are replaced together at the same size. A
    // smaller layout also reallocates, not only a larger one. The old buffers are no longer in
    // use, as the previous submission was waited for.
    if (s.flat_depth.size() != bytes) {
        s.flat_depth = Buffer(s.device, bytes, kUsage, true);
        s.flat_ids = Buffer(s.device, bytes, kUsage, true);
    }
    s.device.submit_and_wait([&](VkCommandBuffer commands) {
        s.record_tiles(commands, side, side, instances, tiles, target);
        // The linearizer's compute pass accesses both targets as storage images, which Vulkan
        // allows in the general layout but not in the attachment layout that record_tiles leaves
        // them in.
        for (Image* image : {target.depth, target.ids}) {
            velor_gpu::transition(commands, image->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
        }
        s.linearizer->record(commands, *layout, *target.depth, *target.ids, s.flat_depth, s.flat_ids);
        // The exports and the copy below read the flat buffers, so they must be recorded after the
        // linearizer's pass that fills them.
        if (depth_export != nullptr || id_export != nullptr) {
            s.linearizer->record_export(commands, *layout, s.flat_depth, s.flat_ids,
                                        depth_export != nullptr ? depth_export->handle() : VK_NULL_HANDLE,
                                        id_export != nullptr ? id_export->handle() : VK_NULL_HANDLE);
        }
        if (into.buffer != nullptr) {
            s.linearizer->record_copy(commands, *layout, into.ids ? s.flat_ids : s.flat_depth, *into.buffer);
        }
    });
    s.targets.end_frame();
    FlatBatch flat{*layout, std::vector<float>(layout->elements()), std::vector<uint32_t>(layout->elements())};
    // submit_and_wait has returned, so the mapped buffers hold the finished results. Copying any
    // earlier would read stale data.
    std::memcpy(flat.depth.data(), s.flat_depth.data(), bytes);
    std::memcpy(flat.ids.data(), s.flat_ids.data(), bytes);
    return flat;
}

velor_utils::Result<void> IdDepthRenderer::State::check_inputs(std::span<const LabeledInstance> instances,
                                                               std::span<const TileDraw> tiles) const {
    for (const LabeledInstance& instance : instances) {
        // Mesh ids index the meshes vector unchecked while recording, so an id past its end has to
        // be stopped here.
        if (instance.mesh >= meshes.size()) {
            return velor_utils::error(fmt::format(fmt::runtime(kUnknownMesh), instance.mesh));
        }
    }
    for (const TileDraw& tile : tiles) {
        const Camera& c = tile.camera;
        // The comparisons are negated as a whole so that a NaN is refused too: NaN > 0 is false,
        // and the negation turns that into an error. The angle must stay below pi, where the
        // tangent of its half grows without bound.
        if (!(c.fovy > 0.0f && c.fovy < 3.14159265f) || !(c.near > 0.0f)) {
            return velor_utils::error(fmt::format(fmt::runtime(kBadCamera), c.fovy, c.near));
        }
    }
    return {};
}

IdDepthRenderer::State::Targets IdDepthRenderer::State::targets_of(uint32_t width, uint32_t height) {
    // Storage as well, for the compute pass that writes the flat buffers.
    constexpr VkImageUsageFlags kUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    // The z-buffer asks for attachment use only, since it serves the depth test and is neither
    // copied nor read by a compute pass.
    return {&targets.get(ImageDesc{.width = width, .height = height, .format = kDepthTarget, .usage = kUsage,
                                   .initial_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}),
            &targets.get(ImageDesc{.width = width, .height = height, .format = kIdTarget, .usage = kUsage,
                                   .initial_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}),
            &targets.get(ImageDesc{.width = width, .height = height, .format = kZBuffer,
                                   .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                   .initial_layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL})};
}

// Prepares the three targets and records one or two passes over the tiles. On return the depth and
// id images are in the colour attachment layout, from which flat and draw make their own
// transitions.
void IdDepthRenderer::State::record_tiles(VkCommandBuffer commands, uint32_t width, uint32_t height,
                                          std::span<const LabeledInstance> instances, std::span<const TileDraw> tiles,
                                          const Targets& t) {
    Image& depth = *t.depth;
    Image& ids = *t.ids;
    Image& zbuffer = *t.zbuffer;
    // Starting from the undefined layout drops whatever the cached images held. That is allowed
    // because each target is cleared by the pass that writes it.
    for (Image* image : {&depth, &ids}) {
        velor_gpu::transition(commands, image->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    }
    velor_gpu::transition(commands, zbuffer.handle(), VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    // Tiles of one world each: the batched draw, from the tables.
    std::optional<BatchTables> tables;
    // The first tile decides for all of them, so a list must not mix the two kinds. With no tiles
    // the unbatched path is taken; it draws nothing but still clears the targets.
    if (!tiles.empty() && !tiles.front().every_world) {
        tables.emplace(batch_tables(instances, tiles));
        // The CPU writes the tables while the commands are still being recorded, so they are
        // complete before the submission reads them.
        upload_tables(*tables);
    }
    const BatchTables* batch = tables ? &*tables : nullptr;
    const bool untagged = std::any_of(instances.begin(), instances.end(),
                                      [](const LabeledInstance& instance) { return instance.id == 0; });
    if (!untagged) {
        record_pass(commands, width, height, instances, tiles, t, Outputs::Both, batch);
        return;
    }
    // With an untagged instance present, one pass cannot serve both targets. Take an untagged wall
    // in front of an instance with id 5: this pass draws both and keeps the wall's depth, and the
    // second skips the wall and starts from a cleared z-buffer, so the same pixel gets id 5.
    record_pass(commands, width, height, instances, tiles, t, Outputs::DepthOnly, batch);
    // The second pass clears the z-buffer the first one wrote.
    velor_gpu::transition(commands, zbuffer.handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                          VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    record_pass(commands, width, height, instances, tiles, t, Outputs::IdsOnly, batch);
}

// Builds the tables of a batched draw from the per-world list: the shared rows first, then a view
// record per tile, the mesh records per row and world, and the segmentation slots. The result must
// go to upload_tables before it is drawn from.
BatchTables IdDepthRenderer::State::batch_tables(std::span<const LabeledInstance> instances,
                                                 std::span<const TileDraw> tiles) {
    // Folded by (mesh, id): the id stands in the material's place of the fold's key.
    std::vector<Instance> copies;
    copies.reserve(instances.size());
    for (const LabeledInstance& instance : instances) {
        copies.push_back({instance.mesh, instance.id, instance.transform, instance.world});
    }
    BatchTables tables;
    // The number of tiles is passed as the number of worlds, since tile k shows world k. The
    // predicate keeps every instance.
    tables.rows = fold_instances(copies, static_cast<uint32_t>(tiles.size()), [](size_t) { return true; });
    // Vulkan requires dynamic uniform offsets to be multiples of this limit, so the records are
    // spaced by it.
    const uint32_t alignment =
        static_cast<uint32_t>(device.properties().limits.minUniformBufferOffsetAlignment);
    std::vector<Mat4> clip_from_worlds;
    for (const TileDraw& tile : tiles) {
        const float aspect = static_cast<float>(tile.tile.width) / static_cast<float>(tile.tile.height);
        // The camera's pose is inverted to lead from world to view space, and the projection is
        // then applied on the left. The aspect ratio is that of the tile, not of the whole target.
        clip_from_worlds.push_back(perspective_infinite_reversed(tile.camera.fovy, aspect, tile.camera.near) *
                                   rigid_inverse(tile.camera.position, tile.camera.rotation));
    }
    // All tile matrices go in as a single group, which is why record_pass takes the front entry of
    // the view offsets and indexes it by tile.
    tables.views = batch_view_records(std::span(&clip_from_worlds, 1), alignment);
    std::vector<BatchInstanceState> states;
    std::vector<std::optional<uint32_t>> tags;
    for (const FoldedInstance& row : tables.rows) {
        states.push_back(row.instance.state);
        const uint32_t id = row.instance.material;
        // Id 0 becomes no tag and the others move down by one, so id 5 goes in as 4. Testing for 0
        // first keeps the subtraction from wrapping around.
        tags.push_back(id == 0 ? std::nullopt : std::optional(id - 1u));
    }
    tables.meshes = *batch_mesh_records(states, static_cast<uint32_t>(tiles.size()), alignment);
    // prepare leaves its bytes inside segmentation rather than in the returned tables;
    // upload_tables fetches them through staged(), so no other prepare may come between.
    tables.slots = segmentation.prepare(tags, alignment);
    return tables;
}

// Copies the three tables into their uniform buffers and makes sure a descriptor set names each
// buffer. It must run before record_pass binds the sets.
void IdDepthRenderer::State::upload_tables(const BatchTables& tables) {
    const uint32_t alignment =
        static_cast<uint32_t>(device.properties().limits.minUniformBufferOffsetAlignment);
    // The order view, mesh, segmentation is shared by these arrays, the table buffers, the sets
    // and the dynamic offsets in record_pass. Changing it in one place means changing it in all,
    // the shaders' set numbers included.
    const std::span<const std::byte> bytes[] = {tables.views.bytes, tables.meshes.bytes, segmentation.staged()};
    // The range a set exposes from its dynamic offset: one record, not the whole buffer.
    const uint64_t records[] = {sizeof(BatchViewUniform), sizeof(BatchMeshUniform), sizeof(uint32_t)};
    // The pool and its three sets are made on the first batched call and kept until the State is
    // destroyed. Later calls only rewrite a set when its buffer is replaced.
    if (table_pool == VK_NULL_HANDLE) {
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3};
        VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        info.maxSets = 3;
        info.poolSizeCount = 1;
        info.pPoolSizes = &size;
        velor_gpu::check(vkCreateDescriptorPool(device.handle(), &info, nullptr, &table_pool), "vkCreateDescriptorPool");
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = table_pool;
        allocate.descriptorSetCount = 3;
        allocate.pSetLayouts = table_layouts.data();
        velor_gpu::check(vkAllocateDescriptorSets(device.handle(), &allocate, table_sets.data()),
                         "vkAllocateDescriptorSets");
    }
    for (size_t t = 0; t < 3; ++t) {
        // At least one record of each: a set must name a buffer.
        const uint64_t size = std::max<uint64_t>(bytes[t].size(), uniform_stride(sizeof(BatchMeshUniform), alignment));
        // A buffer is replaced only when it is too small. Its set is rewritten in the same step
        // because the set names the buffer's handle, which has just changed; new contents in the
        // same buffer need no such update.
        if (table_buffers[t].size() < size) {
            table_buffers[t] = Buffer(device, size, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
            write_dynamic_uniform(device.handle(), table_sets[t], table_buffers[t].handle(), records[t]);
        }
        if (!bytes[t].empty()) table_buffers[t].write(0, bytes[t]);
    }
}

// Clears and draws the targets chosen by outputs, from the tables if they are given and otherwise
// with push constants per instance. The images must already be in their attachment layouts.
void IdDepthRenderer::State::record_pass(VkCommandBuffer commands, uint32_t width, uint32_t height,
                                         std::span<const LabeledInstance> instances, std::span<const TileDraw> tiles,
                                         const Targets& t, Outputs outputs, const BatchTables* tables) {
    const velor_gpu::TimedLabel pass(device, commands, "Override Pass");
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<VkRenderingAttachmentInfo> colors;
    // Pixels that no mesh covers keep the clear values: infinity in the depth target, 0 in the
    // ids.
    if (outputs != Outputs::IdsOnly) {
        colors.push_back(clear_attachment(t.depth->view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                          VkClearValue{.color = {.float32 = {inf, 0.0f, 0.0f, 0.0f}}}));
    }
    // Pushed after the depth, so with both present the ids are the second attachment, as in the
    // pipeline's list of targets. In the ids-only pass they are the first.
    if (outputs != Outputs::DepthOnly) {
        colors.push_back(clear_attachment(t.ids->view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                          VkClearValue{.color = {.uint32 = {0, 0, 0, 0}}}));
    }
    // The projection is reversed, so 0 stands for infinitely far and is the value of an empty
    // z-buffer.
    VkRenderingAttachmentInfo z = clear_attachment(t.zbuffer->view(), VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                                   VkClearValue{.depthStencil = {0.0f, 0}});
    begin_rendering(commands, width, height, colors, &z);
    if (tables != nullptr) {
        // Each shared instance once a tile: the tile's viewport, then the
        // tile's view, the instance's record for that world and its
        // segmentation slot by dynamic offsets.
        const velor_gpu::Pipeline& pipeline = batch_pipelines[static_cast<size_t>(outputs)];
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
        const std::vector<uint32_t>& view_offsets = *tables->views.offsets.front();
        // Rows form the outer loop so that vertex and index buffers are bound once per shared
        // instance; only the viewport and the offsets change from tile to tile.
        for (size_t r = 0; r < tables->rows.size(); ++r) {
            const BatchInstance& row = tables->rows[r].instance;
            const auto& mesh_offsets = tables->meshes.offsets[r];
            // A row without mesh offsets has no records to draw from. The ids-only pass also
            // leaves out untagged rows, so that they cannot hide tagged ones.
            if (!mesh_offsets || (outputs == Outputs::IdsOnly && !tables->slots[r])) continue;
            const GpuMesh& mesh = meshes[row.mesh];
            const VkDeviceSize zero = 0;
            const VkBuffer vertex_buffer = mesh.vertices.handle();
            vkCmdBindVertexBuffers(commands, 0, 1, &vertex_buffer, &zero);
            vkCmdBindIndexBuffer(commands, mesh.indices.handle(), 0, VK_INDEX_TYPE_UINT32);
            // The second bound keeps k inside this row's own offsets should they cover fewer
            // worlds than there are tiles.
            for (size_t k = 0; k < tiles.size() && k < mesh_offsets->size(); ++k) {
                const Tile& rect = tiles[k].tile;
                set_viewport(commands, rect.width, rect.height, rect.x, rect.y);
                // Each dynamic binding needs an offset, so an untagged row passes 0. Such rows
                // come up only in the depth-only pass: the ids-only pass skips them, and the
                // combined pass is chosen only when no instance has id 0.
                const uint32_t offsets[] = {view_offsets[k], (*mesh_offsets)[k], tables->slots[r].value_or(0)};
                vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 3,
                                        table_sets.data(), 3, offsets);
                vkCmdDrawIndexed(commands, mesh.index_count, 1, 0, 0, 0);
            }
        }
        vkCmdEndRendering(commands);
        return;
    }
    const velor_gpu::Pipeline& pipeline = pipelines_by_output[static_cast<size_t>(outputs)];
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    // Here the tiles form the outer loop, so that view and projection are worked out once per
    // camera and not again for each instance.
    for (const TileDraw& tile : tiles) {
        const Tile& rect = tile.tile;
        set_viewport(commands, rect.width, rect.height, rect.x, rect.y);
        const Mat4 view = rigid_inverse(tile.camera.position, tile.camera.rotation);
        const Mat4 projection = perspective_infinite_reversed(
            tile.camera.fovy, static_cast<float>(rect.width) / static_cast<float>(rect.height), tile.camera.near);
        for (const LabeledInstance& instance : instances) {
            // An instance is drawn only in the tile of its own world, unless the tile takes all of
            // them.
            if (!tile.every_world && instance.world != tile.world) continue;
            if (outputs == Outputs::IdsOnly && instance.id == 0) continue;
            const GpuMesh& mesh = meshes[instance.mesh];
            // Kept apart from the full product because its third row is needed for the depth
            // below.
            const Mat4 model_view = view * instance.transform;
            IdDepthDraw constants{};
            constants.model_view_projection = (projection * model_view).m;
            // That row yields the view-space z, which is negative ahead of the camera, so it is
            // negated: a point at z = -3 gets a depth of 3. This stays a plain distance, whatever
            // the projection does to the z-buffer.
            for (int c = 0; c < 4; ++c) constants.view_depth_row[c] = -model_view(2, c);
            // Only the first word carries data; the rest fill the 16-byte vector.
            constants.id = {instance.id, 0, 0, 0};
            vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof(constants), &constants);
            record_mesh(commands, mesh);
        }
    }
    vkCmdEndRendering(commands);
}

// Renders the tiles, copies both images into the readback buffer and returns one image per tile of
// the layout, including tiles that had no camera.
velor_utils::Result<std::vector<IdDepthImage>> IdDepthRenderer::State::draw(
    uint32_t width, uint32_t height, std::span<const LabeledInstance> instances, std::span<const TileDraw> tiles,
    uint32_t tile_count, const BatchedCamera& layout) {
    if (auto checked = check_inputs(instances, tiles); !checked) return velor_utils::error(checked.error());
    const Targets target = targets_of(width, height);
    // Both images share one buffer, depth first. At 100 by 50 texels a row takes 512 bytes and a
    // plane 25,600, so the ids start at byte 25,600 and the buffer needs 51,200.
    const uint64_t row = capture_row_bytes(width);
    const uint64_t plane = row * height;
    // A larger buffer from an earlier call is kept; the offsets come from the current size, so the
    // spare space at the end goes unused.
    if (readback.size() < 2 * plane) {
        readback = Buffer(device, 2 * plane, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    }
    device.submit_and_wait([&](VkCommandBuffer commands) {
        record_tiles(commands, width, height, instances, tiles, target);
        Image& depth = *target.depth;
        Image& ids = *target.ids;
        uint64_t offset = 0;
        for (Image* image : {&depth, &ids}) {
            velor_gpu::transition(commands, image->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy copy{};
            copy.bufferOffset = offset;
            // Vulkan counts this length in texels, not bytes: a padded row of 512 bytes is 128
            // texels.
            copy.bufferRowLength = static_cast<uint32_t>(row / 4);
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {width, height, 1};
            vkCmdCopyImageToBuffer(commands, image->handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   readback.handle(), 1, &copy);
            offset += plane;
        }
    });
    // Called only once the GPU has finished with the targets borrowed for this call.
    targets.end_frame();

    // One flat buffer per tile, cut out of the padded rows.
    const auto* bytes = static_cast<const std::byte*>(readback.data());
    std::vector<IdDepthImage> images(tile_count);
    for (uint32_t k = 0; k < tile_count; ++k) {
        const Tile t = layout.tile(k);
        IdDepthImage& image = images[k];
        image.width = t.width;
        image.height = t.height;
        image.depth.resize(static_cast<size_t>(t.width) * t.height);
        image.ids.resize(image.depth.size());
        for (uint32_t y = 0; y < t.height; ++y) {
            const uint64_t at = (t.y + y) * row + static_cast<uint64_t>(t.x) * 4;
            std::memcpy(&image.depth[static_cast<size_t>(y) * t.width], bytes + at, t.width * 4);
            std::memcpy(&image.ids[static_cast<size_t>(y) * t.width], bytes + plane + at, t.width * 4);
        }
    }
    return images;
}

}  // namespace velor_pbr::outputs
