// The colour of many worlds drawn in one pass into the tiles of one batch
// target and flattened into per-world blocks. They need a Vulkan device
// (lavapipe on CI) and fail without one.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../gpu_fixture.hpp"
#include "velor_pbr/outputs/batch_color.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::testing {
namespace {

using outputs::BatchColorRequest;
using outputs::BatchOutputMode;

constexpr std::array<std::array<float, 3>, 4> kWorldColors{{
    {0.8f, 0.1f, 0.1f}, {0.1f, 0.7f, 0.2f}, {0.2f, 0.3f, 0.9f}, {0.9f, 0.8f, 0.1f}}};

// What a single-camera render shows of an unlit colour: tone-mapped, then sRGB-encoded.
float displayed(float linear) {
    return linear_to_srgb(tonemap(ToneMapping::AcesFitted, {linear, linear, linear})[0]);
}

class BatchColorTest : public GpuTest {
protected:
    // World k holds one unlit box of colour k at its own origin; world 2's
    // stands off to the side so that its tile shows the box at a corner.
    Frame four_worlds() {
        const auto mesh = renderer_->add_mesh(box_mesh(0.5f, 0.5f, 0.5f));
        EXPECT_TRUE(mesh) << mesh.error();
        Frame frame;
        for (uint32_t world = 0; world < 4; ++world) {
            const auto& c = kWorldColors[world];
            const auto material =
                renderer_->add_material(Material{.base_color = {c[0], c[1], c[2], 1.0f}, .unlit = true});
            EXPECT_TRUE(material) << material.error();
            frame.instances.push_back({*mesh, *material, Mat4::identity(), world});
        }
        return frame;
    }
};

TEST_F(BatchColorTest, EachTileShowsItsWorldsBoxAndTheFlatBufferHoldsTheTilesWorldAfterWorld) {
    const Frame frame = four_worlds();
    const std::vector<Camera> cameras(4, down_from(0, 0, 3));
    for (BatchOutputMode mode : {BatchOutputMode::Rgb, BatchOutputMode::Rgba}) {
        SCOPED_TRACE(std::string(outputs::mode_name(mode)));
        const auto batch = renderer_->render_batch(frame, cameras, BatchColorRequest{64, 48, 2, mode});
        ASSERT_TRUE(batch) << batch.error();
        const auto& layout = batch->layout;
        const uint32_t c = mode == BatchOutputMode::Rgb ? 3 : 4;
        ASSERT_EQ(layout.tile_size, 48u);
        ASSERT_EQ(layout.texture_size, 96u);
        ASSERT_EQ(layout.channels, c);
        ASSERT_EQ(batch->data.size(), size_t{4} * 48 * 48 * c);
        ASSERT_EQ(batch->target.width, 96u);

        for (uint32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            // Block k, centre pixel (24, 24) of the tile: its world's colour as a single render shows it.
            const size_t centre = ((size_t{k} * 48 * 48) + 24 * 48 + 24) * c;
            for (uint32_t ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(batch->data[centre + ch], displayed(kWorldColors[k][ch]), 1.0f / 255.0f) << ch;
            }
            // The tile's corner is background: transparent black.
            const size_t corner = size_t{k} * 48 * 48 * c;
            for (uint32_t ch = 0; ch < c; ++ch) EXPECT_EQ(batch->data[corner + ch], 0.0f) << ch;
            if (c == 4) {
                EXPECT_EQ(batch->data[centre + 3], 1.0f);
            }
        }
        // Every element of the flat buffer is its target pixel's stored value.
        size_t mismatches = 0;
        for (uint32_t y = 0; y < layout.texture_size; ++y) {
            for (uint32_t x = 0; x < layout.texture_size; ++x) {
                const auto pixel = batch->target.pixel(x, y);
                for (uint32_t ch = 0; ch < c; ++ch) {
                    const float stored = static_cast<float>(pixel[ch]) / 255.0f;
                    if (std::abs(batch->data[layout.element(x, y, ch)] - stored) > 1e-6f) ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(BatchColorTest, RgbDepthCarriesEachTilesViewDepthInTheFourthChannel) {
    const Frame frame = four_worlds();
    // Camera k higher by k / 2 and with its own near plane: the box top at depth 2.5 + k / 2.
    std::vector<Camera> cameras;
    for (uint32_t k = 0; k < 4; ++k) {
        cameras.push_back(down_from(0, 0, 3.0f + 0.5f * static_cast<float>(k)));
        cameras.back().near = 0.05f * static_cast<float>(k + 1);
    }
    const auto batch = renderer_->render_batch(frame, cameras, BatchColorRequest{48, 48, 2, BatchOutputMode::RgbDepth});
    ASSERT_TRUE(batch) << batch.error();
    ASSERT_EQ(batch->layout.channels, 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const size_t centre = ((size_t{k} * 48 * 48) + 24 * 48 + 24) * 4;
        for (uint32_t ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(batch->data[centre + ch], displayed(kWorldColors[k][ch]), 1.0f / 255.0f) << ch;
        }
        EXPECT_NEAR(batch->data[centre + 3], 2.5f + 0.5f * static_cast<float>(k), 1e-4f);
        EXPECT_EQ(batch->data[size_t{k} * 48 * 48 * 4 + 3], std::numeric_limits<float>::infinity());
    }
}

// A lit box mirrored in x (its mesh turned over, as a mirroring transform
// takes it), one-sided and double-sided: its top face at 2.5, not the inside
// of the bottom one at 3.5, lit in the tile as in a single render and as the
// unmirrored box is.
TEST_F(BatchColorTest, AMirroredBoxShowsItsOuterSurfaceLitAsInASingleRender) {
    const auto plain = renderer_->add_mesh(box_mesh(0.5f, 0.5f, 0.5f));
    const auto turned = renderer_->add_mesh(turned_over(box_mesh(0.5f, 0.5f, 0.5f)));
    ASSERT_TRUE(plain && turned);
    const Mat4 mirror = compose(Vec3::zero(), Quat::identity(), Vec3{{-1.0f, 1.0f, 1.0f}});
    for (bool double_sided : {false, true}) {
        SCOPED_TRACE(double_sided ? "double-sided" : "one-sided");
        const auto material =
            renderer_->add_material(Material{.base_color = {0.7f, 0.4f, 0.2f, 1.0f}, .double_sided = double_sided});
        ASSERT_TRUE(material) << material.error();
        Frame frame;
        frame.lights.push_back(Light{.intensity = 2.0f, .direction = Vec3{{0.3f, 0.2f, -1.0f}}});
        frame.ambient = {{1.0f, 1.0f, 1.0f}, 0.05f};
        frame.instances.push_back({*plain, *material, Mat4::identity(), 0});
        frame.instances.push_back({*turned, *material, mirror, 1});
        const auto batch = renderer_->render_batch(frame, std::vector<Camera>(2, down_from(0, 0, 3)),
                                                   BatchColorRequest{32, 32, 2, BatchOutputMode::RgbDepth});
        ASSERT_TRUE(batch) << batch.error();
        const auto at = [&](uint32_t world, uint32_t ch) {
            return batch->data[batch->layout.element(world * 32 + 16, 16, ch)];
        };
        EXPECT_NEAR(at(1, 3), 2.5f, 1e-4f);
        Frame alone = frame;
        alone.instances = {frame.instances[1]};
        alone.instances[0].world = 0;
        View view;
        view.camera = down_from(0, 0, 3);
        view.width = 32;
        view.height = 32;
        const RenderedImage single = render_one(alone, view);
        EXPECT_GT(at(0, 0), 0.3f) << "the unmirrored box is lit";
        for (uint32_t ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(at(1, ch), at(0, ch), 1.0f / 255.0f) << ch;
            EXPECT_NEAR(at(1, ch), single.pixel(16, 16)[ch] / 255.0f, 2.0f / 255.0f) << ch;
        }
    }
}

TEST_F(BatchColorTest, TilesPastTheCamerasStayBlackAndATileDrawsOnlyItsOwnWorld) {
    const Frame frame = four_worlds();
    // Three cameras on a 2 x 2 grid; the third looks from the side of its
    // world, so that world 2's box sits left of its tile's centre.
    const std::vector<Camera> cameras{down_from(0, 0, 3), down_from(0, 0, 3), down_from(1.0f, 0, 3)};
    const auto batch = renderer_->render_batch(frame, cameras, BatchColorRequest{32, 32, 2, BatchOutputMode::Rgba});
    ASSERT_TRUE(batch) << batch.error();
    const auto at = [&](uint32_t x, uint32_t y) { return batch->target.pixel(x, y); };
    // Tile 3 (x, y in 32..63) is untouched: no camera.
    for (uint32_t y = 32; y < 64; ++y) {
        for (uint32_t x = 32; x < 64; ++x) ASSERT_EQ(at(x, y), (std::array<uint8_t, 4>{0, 0, 0, 0})) << x << "," << y;
    }
    // Tile 2 (x 0..31, y 32..63) shows world 2's blue box left of its
    // centre, as a single render shows it, and background right of it.
    const auto box = at(6, 48);
    const std::array<float, 4> blue{displayed(0.2f), displayed(0.3f), displayed(0.9f), 1.0f};
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(box[ch], blue[ch] * 255.0f, 1.0f) << ch;
    EXPECT_EQ(at(26, 48), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(BatchColorTest, ALitTileMatchesTheSingleCameraRenderOfItsWorld) {
    const auto mesh = renderer_->add_mesh(sphere_mesh(0.6f));
    ASSERT_TRUE(mesh) << mesh.error();
    const auto material = renderer_->add_material(Material{.base_color = {0.7f, 0.4f, 0.2f, 1.0f}});
    ASSERT_TRUE(material) << material.error();
    Frame frame;
    frame.lights.push_back(Light{.intensity = 2.0f, .direction = Vec3{{0.3f, 0.2f, -1.0f}}});
    frame.ambient = {{1.0f, 1.0f, 1.0f}, 0.05f};
    frame.instances.push_back({*mesh, *material, Mat4::identity(), 0});
    frame.instances.push_back({*mesh, *material, compose(Vec3{{0.3f, 0.0f, 0.0f}}, Quat::identity()), 1});
    const std::vector<Camera> cameras{down_from(0, 0, 3), down_from(0, 0.2f, 3)};
    const auto batch = renderer_->render_batch(frame, cameras, BatchColorRequest{40, 40, 2, BatchOutputMode::Rgb});
    ASSERT_TRUE(batch) << batch.error();

    for (uint32_t world = 0; world < 2; ++world) {
        SCOPED_TRACE(world);
        Frame alone = frame;
        alone.instances = {frame.instances[world]};
        alone.instances[0].world = 0;
        View view;
        view.camera = cameras[world];
        view.width = 40;
        view.height = 40;
        const RenderedImage single = render_one(alone, view);
        ASSERT_EQ(single.width, 40u);
        // The same bytes, tone mapping and sRGB encoding included (background aside: black in both).
        float worst = 0.0f;
        for (uint32_t y = 0; y < 40; ++y) {
            for (uint32_t x = 0; x < 40; ++x) {
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    const float expected = single.pixel(x, y)[ch] / 255.0f;
                    const float got = batch->data[batch->layout.element(world * 40 + x, y, ch)];
                    worst = std::max(worst, std::abs(expected - got));
                }
            }
        }
        EXPECT_LT(worst, 2.0f / 255.0f);
    }
}

TEST_F(BatchColorTest, SharedInstancesDrawWhereActiveAndNotAtAllWithAnotherViewCount) {
    const auto mesh = renderer_->add_mesh(box_mesh(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(mesh) << mesh.error();
    const auto red = renderer_->add_material(Material{.base_color = {1.0f, 0.0f, 0.0f, 1.0f}, .unlit = true});
    const auto blue = renderer_->add_material(Material{.base_color = {0.0f, 0.0f, 1.0f, 1.0f}, .unlit = true});
    ASSERT_TRUE(red && blue);
    const Mat4 aside = compose(Vec3{{0.6f, 0.0f, 0.0f}}, Quat::identity());
    std::vector<outputs::BatchInstance> shared{
        // Red: in world 0 at the origin, in world 1 aside, inactive in world 2.
        {*mesh, *red, 0, {{Mat4::identity(), aside, Mat4::identity()}, {true, true, false}}},
        // Blue: built for two worlds, so drawn in none of these three.
        {*mesh, *blue, 0, {{Mat4::identity(), Mat4::identity()}, {true, true}}},
    };
    Frame frame;
    frame.instances = outputs::batch_instances(shared, 3);
    ASSERT_EQ(frame.instances.size(), 2u);
    const auto batch = renderer_->render_batch(frame, std::vector<Camera>(3, down_from(0, 0, 3)),
                                               BatchColorRequest{32, 32, 2, BatchOutputMode::Rgb, ToneMapping::None});
    ASSERT_TRUE(batch) << batch.error();
    const auto& target = batch->target;
    EXPECT_EQ(target.pixel(16, 16), (std::array<uint8_t, 4>{255, 0, 0, 255}));       // world 0's centre
    EXPECT_EQ(target.pixel(32 + 2, 16), (std::array<uint8_t, 4>{0, 0, 0, 0}));       // world 1: moved aside
    EXPECT_EQ(target.pixel(32 + 26, 16), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(target.pixel(16, 32 + 16), (std::array<uint8_t, 4>{0, 0, 0, 0}));      // world 2: inactive
}

TEST(BatchColorExport, ASecondDeviceReadsTheFlatColourBuffer) {
    auto device = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    ASSERT_TRUE(device) << device.error();
    auto renderer = Renderer::create(**device);
    ASSERT_TRUE(renderer) << renderer.error();
    const auto mesh = (*renderer)->add_mesh(box_mesh(0.5f, 0.5f, 0.5f));
    const auto green = (*renderer)->add_material(Material{.base_color = {0.0f, 1.0f, 0.0f, 1.0f}, .unlit = true});
    ASSERT_TRUE(mesh && green);
    Frame frame;
    frame.instances.push_back({*mesh, *green, Mat4::identity(), 1});
    const std::vector<Camera> cameras(2, down_from(0, 0, 3));
    const uint64_t bytes = 4ull * 16 * 16 * 3 * 4;  // 2 x 2 tiles of 16, Rgb
    const velor_gpu::ExportBufferDescriptor entry{bytes, 2, 16, 16, 3};
    auto exported = velor_gpu::export_buffers(**device, std::span(&entry, 1));
    ASSERT_TRUE(exported) << exported.error();
    const BatchColorRequest request{16, 16, 2, BatchOutputMode::Rgb, ToneMapping::None};
    const auto batch = (*renderer)->render_batch(frame, cameras, request, &exported->buffers[0]);
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(batch->data[(16 * 16 + 8 * 16 + 8) * 3 + 1], 1.0f) << "world 1's box in block 1";

    auto second = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    ASSERT_TRUE(second) << second.error();
    const auto& record = exported->exported[0];
    auto imported = velor_gpu::ImportedBuffer::import(**second, static_cast<int>(record.handle->raw()), bytes);
    ASSERT_TRUE(imported) << imported.error();
    record.handle->mark_ownership_transferred();
    std::vector<float> seen(bytes / 4);
    std::memcpy(seen.data(), imported->bytes().data(), bytes);
    EXPECT_EQ(seen, batch->data);

    const velor_gpu::ExportBufferDescriptor small{256, 1, 8, 8, 1};
    auto other = velor_gpu::export_buffers(**device, std::span(&small, 1));
    ASSERT_TRUE(other) << other.error();
    const auto refused = (*renderer)->render_batch(frame, cameras, request, &other->buffers[0]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "export buffer of 256 bytes does not match the 12288 bytes of the batch output");
}

// A given device buffer takes the flat buffer in place of the host's copy; a smaller one is refused.
TEST_F(BatchColorTest, ADestinationBufferTakesTheFlatBufferAndTheHostKeepsNoCopy) {
    const Frame frame = four_worlds();
    const std::vector<Camera> cameras(4, down_from(0, 0, 3));
    for (const BatchOutputMode mode : {BatchOutputMode::Rgb, BatchOutputMode::RgbDepth}) {
        SCOPED_TRACE(mode_name(mode));
        const BatchColorRequest request{16, 16, 2, mode, ToneMapping::None};
        const auto on_host = renderer_->render_batch(frame, cameras, request);
        ASSERT_TRUE(on_host) << on_host.error();
        const uint64_t bytes = on_host->layout.bytes();
        velor_gpu::Buffer into(*device_, bytes + 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
        const auto on_device = renderer_->render_batch(frame, cameras, request, nullptr, &into);
        ASSERT_TRUE(on_device) << on_device.error();
        EXPECT_TRUE(on_device->data.empty());
        EXPECT_EQ(on_device->target.rgba, on_host->target.rgba);
        std::vector<float> written(on_host->data.size());
        std::memcpy(written.data(), into.data(), bytes);
        EXPECT_EQ(written, on_host->data);

        velor_gpu::Buffer small(*device_, bytes - 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
        const auto refused = renderer_->render_batch(frame, cameras, request, nullptr, &small);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), fmt::format("flat buffer destination of {} bytes is smaller than the {} bytes of "
                                               "the batch output",
                                               bytes - 4, bytes));
    }
}

TEST_F(BatchColorTest, RefusesOtherModesAndMoreCamerasThanTiles) {
    const Frame frame = four_worlds();
    const auto segmentation = renderer_->render_batch(frame, std::vector<Camera>(1, down_from(0, 0, 3)),
                                                      BatchColorRequest{32, 32, 1, BatchOutputMode::Segmentation});
    ASSERT_FALSE(segmentation);
    EXPECT_EQ(segmentation.error(), "a colour batch needs mode Rgb, Rgba or RgbDepth, got Segmentation");
    const auto crowded = renderer_->render_batch(frame, std::vector<Camera>(5, down_from(0, 0, 3)),
                                                 BatchColorRequest{32, 32, 2, BatchOutputMode::Rgb});
    ASSERT_FALSE(crowded);
    EXPECT_EQ(crowded.error(), "5 cameras for a batch of 4 tiles");
    const auto empty = renderer_->render_batch(frame, {}, BatchColorRequest{0, 32, 2, BatchOutputMode::Rgb});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "batch output of 2 tiles a side over 0x32 views has no pixels");
}

}  // namespace
}  // namespace velor_pbr::testing

namespace velor_pbr::testing {
namespace {

TEST(FoldInstances, EachCopyOfAMeshAndMaterialSharesOneInstanceAcrossTheWorlds) {
    const Mat4 aside = compose(Vec3{{0.6f, 0.0f, 0.0f}}, Quat::identity());
    // World 0: two copies of (mesh 0, material 0) and one of mesh 1; world 1
    // lacks the second copy; world 2's mesh 1 is hidden; world 3 is past the views.
    const std::vector<Instance> instances{
        {0, 0, Mat4::identity(), 0}, {0, 0, aside, 0}, {1, 0, Mat4::identity(), 0},
        {1, 0, aside, 1},            {0, 0, aside, 1}, {0, 0, Mat4::identity(), 2},
        {0, 0, aside, 2},            {1, 0, aside, 2}, {0, 0, aside, 3}};
    const auto folded = outputs::fold_instances(instances, 3, [](size_t i) { return i != 7; });
    ASSERT_EQ(folded.size(), 3u);
    const auto& [first, second, other] = std::tie(folded[0], folded[1], folded[2]);
    const auto matrices = [](const outputs::FoldedInstance& row) {
        std::vector<std::array<float, 16>> out;
        for (const Mat4& m : row.instance.state.world_from_locals) out.push_back(m.m);
        return out;
    };
    EXPECT_EQ(matrices(first), (std::vector{Mat4::identity().m, aside.m, Mat4::identity().m}));
    EXPECT_EQ(first.instance.state.active, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(first.source, (std::vector<std::optional<size_t>>{0, 4, 5}));
    EXPECT_EQ(matrices(second), (std::vector{aside.m, Mat4::identity().m, aside.m}));
    EXPECT_EQ(second.instance.state.active, (std::vector<bool>{true, false, true})) << "world 1 has no second copy";
    EXPECT_EQ(second.source[1], std::nullopt);
    EXPECT_EQ(other.instance.mesh, 1u);
    EXPECT_EQ(other.instance.state.active, (std::vector<bool>{true, true, false})) << "world 2's copy is hidden";
}

TEST(FoldInstances, CopiesWhoseMaterialsAreOfOneKindShareARowWithEachWorldsMaterial) {
    // Materials 3, 4, 5 (one per world) are of one kind, material 6 of another: world 1's second copy is
    // its own row; world 2 has no copy of the first kind, and keeps the row's first material.
    const std::vector<Instance> instances{{0, 3, Mat4::identity(), 0}, {0, 4, Mat4::identity(), 1},
                                          {0, 6, Mat4::identity(), 1}};
    const auto kind = [](MaterialId material) { return uint64_t{material == 6}; };
    const auto folded = outputs::fold_instances(instances, 3, [](size_t) { return true; }, 15, kind);
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[0].materials, (std::vector<MaterialId>{3, 4, 3}));
    EXPECT_EQ(folded[0].instance.state.active, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(folded[1].materials, (std::vector<MaterialId>{6, 6, 6}));
    EXPECT_EQ(folded[1].instance.state.active, (std::vector<bool>{false, true, false}));
    // Without kinds every material has its own rows, as before.
    EXPECT_EQ(outputs::fold_instances(instances, 3, [](size_t) { return true; }).size(), 3u);
}

}  // namespace
}  // namespace velor_pbr::testing
