// Segmentation ids and linear depth read back from known scenes, one camera
// and batches of worlds in the tiles of one target. They need a Vulkan device
// (lavapipe on CI) and fail without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "../gpu_fixture.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::outputs {
namespace {

using velor_pbr::testing::down_from;

// Draws boxes whose place and size are known and compares the ids and depths read back with values
// worked out by hand. The fixture uploads one box mesh per test, and the tests place it through an
// instance's transform, world number and id. The output paths are checked in a chain: a single
// view is the reference for a batch tile, batch tiles for the blocks of the flat buffers, and the
// flat result for the bytes found in given or exported memory. A pixel that nothing covers reads
// id 0 and infinite depth on all these paths.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Seen down_from height 3, a box of half size 0.5 at the origin shows its top
// face at view depth 2.5 and fills the middle of a 64x48 image.
class IdDepthTest : public velor_pbr::testing::DeviceTest<IdDepthRenderer> {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before renderer_ is used. Without the check, a machine with no device would go on to
    // dereference a renderer that was not made.
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure()) return;
        auto box = renderer_->add_mesh(box_mesh(0.5f, 0.5f, 0.5f));
        ASSERT_TRUE(box) << box.error();
        box_ = *box;
    }

    // Handle of the fixture's box. It is the first mesh added to a new renderer, and
    // BadInputIsRefusedWithItsText relies on that: it expects box_ + 1 to be reported as mesh 1.
    MeshId box_ = 0;
};

TEST_F(IdDepthTest, ABoxReadsItsIdAndViewDepthAtTheCentreAndBackgroundInTheCorners) {
    // The fields are mesh, transform, world and id, in that order.
    const LabeledInstance box{box_, Mat4::identity(), 0, 5};
    const auto image = renderer_->render(std::span(&box, 1), down_from(0, 0, 3), 64, 48);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 48u);
    EXPECT_EQ(image->id_at(32, 24), 5u);
    EXPECT_NEAR(image->depth_at(32, 24), 2.5f, 1e-4f);
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 47u}, {63u, 47u}}) {
        EXPECT_EQ(image->id_at(x, y), 0u) << x << "," << y;
        // Compared exactly: the background has to be infinity itself, not just a large depth.
        EXPECT_EQ(image->depth_at(x, y), kInf) << x << "," << y;
    }

    // The plain-key display as a user's PNG file: id 5 as red 5/255, black background.
    const auto path = (std::filesystem::path(::testing::TempDir()) / "segmentation_plain.png").string();
    const auto written = write_png(path, segmentation_display(*image, SegmentationKey::Plain));
    ASSERT_TRUE(written) << written.error();
    const auto read = read_png(path);
    ASSERT_TRUE(read) << read.error();
    // Red 5/255 as an sRGB target stores it.
    const auto centre = read->pixel(32, 24);
    // The stored byte has to be decoded before comparing. 5/255 is 0.0196 in linear light, which
    // sRGB encodes as about 0.15, byte 38. That byte decodes to 0.0194, well within the 1e-3
    // allowed for rounding to 8 bits.
    EXPECT_NEAR(srgb_to_linear(centre[0] / 255.0f), 5.0f / 255.0f, 1e-3f);
    EXPECT_EQ((std::array<uint8_t, 3>{centre[1], centre[2], centre[3]}), (std::array<uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(read->pixel(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(read->pixel(63, 47), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

TEST_F(IdDepthTest, TheNearestInstanceOwnsThePixelWhateverTheDrawOrder) {
    // A small box standing on the big one: its top at height 1.2, view depth 1.8.
    const Mat4 raised = compose(Vec3{{0, 0, 1.0f}}, Quat::identity(), Vec3{{0.4f, 0.4f, 0.4f}});
    // The small box has half size 0.5 * 0.4 = 0.2 around z = 1, so it spans 0.8 to 1.2, and 3 -
    // 1.2 gives the depth of 1.8. In this order the big box comes second and must lose the depth
    // comparison; if the last one drawn simply won, the centre would read 5.
    const LabeledInstance near_first[] = {{box_, raised, 0, 7}, {box_, Mat4::identity(), 0, 5}};
    const LabeledInstance far_first[] = {{box_, Mat4::identity(), 0, 5}, {box_, raised, 0, 7}};
    for (const auto& instances : {std::span<const LabeledInstance>(near_first), std::span<const LabeledInstance>(far_first)}) {
        const auto image = renderer_->render(instances, down_from(0, 0, 3), 64, 48);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->id_at(32, 24), 7u);
        EXPECT_NEAR(image->depth_at(32, 24), 1.8f, 1e-4f);
        // Beside the small box the big one shows.
        EXPECT_EQ(image->id_at(32 - 10, 24), 5u);
        // The depth is measured along the view axis, so the flat top face reads 2.5 here just as
        // it would at the centre. A distance along the pixel's ray would be larger away from the
        // centre.
        EXPECT_NEAR(image->depth_at(32 - 10, 24), 2.5f, 1e-4f);
    }
}

TEST_F(IdDepthTest, EveryTileOfABatchIsTheSingleCameraImageOfItsWorld) {
    // Four worlds of one box each, at other places and ids; the camera of
    // world k above a point near its box.
    std::vector<LabeledInstance> instances;
    std::vector<Camera> cameras;
    for (uint32_t k = 0; k < 4; ++k) {
        const float x = 0.3f * static_cast<float>(k);
        const float y = -0.2f * static_cast<float>(k);
        // The boxes are 1 wide but their centres are only 0.3 apart in x, so neighbouring worlds
        // overlap in space. An instance drawn into the wrong tile would therefore show up in the
        // ids. The turn about z leaves the top face at height 0.5.
        instances.push_back({box_, compose(Vec3{{x, y, 0}}, Quat::from_axis_angle(Vec3{{0, 0, 1}}, 0.2f * k)), k,
                             10 + k});
        cameras.push_back(down_from(x + 0.05f * k, y, 3.0f + 0.5f * k));
    }
    // The arguments are columns, rows and the size of the whole target: 128/2 by 96/2 gives tiles
    // of 64x48, the size of the single views below.
    const auto batch = BatchedCamera::create(2, 2, 128, 96);
    ASSERT_TRUE(batch) << batch.error();
    // Camera k draws the instances of world k into tile k, and the results come back in that same
    // order.
    const auto tiles = renderer_->render_batch(*batch, instances, cameras);
    ASSERT_TRUE(tiles) << tiles.error();
    ASSERT_EQ(tiles->size(), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        // The copied instance keeps its world number k, so the comparison also requires a single
        // view to show an instance whose world is not 0.
        std::vector<LabeledInstance> own{instances[k]};
        const auto single = renderer_->render(own, cameras[k], 64, 48);
        ASSERT_TRUE(single) << single.error();
        const IdDepthImage& tile = (*tiles)[k];
        ASSERT_EQ(tile.width, 64u);
        ASSERT_EQ(tile.height, 48u);
        EXPECT_EQ(tile.ids, single->ids) << "tile " << k;
        // The depths are compared one by one because they may differ by a small rounding error.
        // The a == b test has to be there for the background: infinity minus infinity is NaN,
        // which fails any tolerance.
        for (size_t i = 0; i < tile.depth.size(); ++i) {
            const float a = tile.depth[i];
            const float b = single->depth[i];
            // Background is +inf in both.
            ASSERT_TRUE(a == b || std::abs(a - b) <= 1e-5f) << "tile " << k << " pixel " << i << ": " << a << " " << b;
        }
        EXPECT_EQ(tile.id_at(32, 24), 10 + k);
        // The camera rises by 0.5 per world while the top face stays at 0.5. For k = 3 that is 4.5
        // - 0.5 = 4.0.
        EXPECT_NEAR(tile.depth_at(32, 24), 2.5f + 0.5f * k, 1e-4f) << "tile " << k;
        EXPECT_EQ(tile.id_at(0, 0), 0u);
        EXPECT_EQ(tile.depth_at(0, 0), kInf);
    }
}

TEST_F(IdDepthTest, ATileWithoutACameraStaysBackground) {
    // World 2 has an instance but no camera, so its id 9 must not turn up anywhere.
    const LabeledInstance boxes[] = {{box_, Mat4::identity(), 0, 3}, {box_, Mat4::identity(), 1, 4},
                                     {box_, Mat4::identity(), 2, 9}};
    const Camera cameras[] = {down_from(0, 0, 3), down_from(0, 0, 3)};
    // Three columns and one row of a 96x16 target make tiles of 32x16, with the centre at (16, 8).
    const auto batch = BatchedCamera::create(3, 1, 96, 16);
    ASSERT_TRUE(batch) << batch.error();
    const auto tiles = renderer_->render_batch(*batch, boxes, cameras);
    ASSERT_TRUE(tiles) << tiles.error();
    // There is one result per tile, not per camera, so the unused tile is returned too.
    ASSERT_EQ(tiles->size(), 3u);
    EXPECT_EQ((*tiles)[0].id_at(16, 8), 3u);
    EXPECT_EQ((*tiles)[1].id_at(16, 8), 4u);
    // The whole tile is scanned, since something drawn by mistake need not cover the centre.
    for (uint32_t id : (*tiles)[2].ids) ASSERT_EQ(id, 0u);
    for (float depth : (*tiles)[2].depth) ASSERT_EQ(depth, kInf);
}

TEST_F(IdDepthTest, BadInputIsRefusedWithItsText) {
    const LabeledInstance box{box_, Mat4::identity(), 0, 5};
    const LabeledInstance unknown{box_ + 1, Mat4::identity(), 0, 5};
    const auto bad_mesh = renderer_->render(std::span(&unknown, 1), down_from(0, 0, 3), 64, 48);
    ASSERT_FALSE(bad_mesh);
    EXPECT_EQ(bad_mesh.error(), "instance names unknown mesh 1");
    const auto empty = renderer_->render(std::span(&box, 1), down_from(0, 0, 3), 0, 48);
    ASSERT_FALSE(empty);
    // Only the part of the message that gives the size is matched, so the wording around it may
    // change.
    EXPECT_NE(empty.error().find("view size 0x48"), std::string::npos) << empty.error();
    Camera flat = down_from(0, 0, 3);
    // With no vertical field of view the projection has no finite scale. Only the refusal is
    // checked here, not its text.
    flat.fovy = 0.0f;
    EXPECT_FALSE(renderer_->render(std::span(&box, 1), flat, 64, 48));

    const auto batch = BatchedCamera::create(2, 2, 128, 96);
    ASSERT_TRUE(batch) << batch.error();
    const std::vector<Camera> five(5, down_from(0, 0, 3));
    const auto too_many = renderer_->render_batch(*batch, std::span(&box, 1), five);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), "5 cameras for a batch of 4 tiles");

    // BatchedCamera::create takes no device, so a target one pixel too wide is still a valid
    // description. The limit can only be applied when the batch is rendered.
    const uint32_t side = device_->properties().limits.maxImageDimension2D;
    const auto huge = BatchedCamera::create(1, 1, side + 1, 16);
    ASSERT_TRUE(huge) << huge.error();
    // One camera for one tile passes the count check, so the size of the target is the only thing
    // left to refuse.
    const auto refused = renderer_->render_batch(*huge, std::span(&box, 1), std::span(five).first(1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "batch target of " + std::to_string(side + 1) +
                                   "x16 pixels exceeds the device's image side " + std::to_string(side));
}

}  // namespace
}  // namespace velor_pbr::outputs

namespace velor_pbr::outputs {
namespace {

TEST_F(IdDepthTest, FlatBuffersHoldEveryWorldsTileAsOneBlockWrittenOnTheDevice) {
    // Three worlds in a 2 x 2 target of 48-pixel square tiles (the shorter
    // side of 64x48): block 3 has no camera and stays background.
    std::vector<LabeledInstance> instances;
    std::vector<Camera> cameras;
    for (uint32_t k = 0; k < 3; ++k) {
        instances.push_back({box_, compose(Vec3{{0.5f * k, 0, 0}}, Quat::identity()), k, 5 + k});
        cameras.push_back(down_from(0.5f * k, 0, 3.0f + 0.25f * k));
    }
    // The third argument is the number of tiles a side. Two a side over tiles of min(64, 48) = 48
    // pixels give a 96x96 target and four blocks of 48 * 48 = 2304 values.
    const auto flat = renderer_->render_flat(64, 48, 2, instances, cameras);
    ASSERT_TRUE(flat) << flat.error();
    const BatchOutputLayout& layout = flat->layout;
    ASSERT_EQ(layout.tile_size, 48u);
    ASSERT_EQ(layout.texture_size, 96u);
    ASSERT_EQ(flat->depth.size(), 4u * 48 * 48);
    ASSERT_EQ(flat->ids.size(), 4u * 48 * 48);

    // The same target read back tile by tile, through the image copies.
    const auto grid = BatchedCamera::create(2, 2, 96, 96);
    ASSERT_TRUE(grid) << grid.error();
    // The grid has the same target and tile size as the flat layout, so the same pixels are drawn
    // and the blocks can be compared without a tolerance.
    const auto tiles = renderer_->render_batch(*grid, instances, cameras);
    ASSERT_TRUE(tiles) << tiles.error();
    const size_t block = 48 * 48;
    // The loop includes block 3, which has no camera. Only the two checks at the centre are
    // limited to the drawn worlds.
    for (uint32_t k = 0; k < 4; ++k) {
        // Blocks follow one another, and inside a block the pixels run row by row without padding.
        // The centre of block 1 is at 2304 + 24 * 48 + 24 = 3480.
        const auto at = [&](uint32_t x, uint32_t y) { return k * block + y * 48 + x; };
        if (k < 3) {
            EXPECT_EQ(flat->ids[at(24, 24)], 5 + k) << "block " << k;
            EXPECT_NEAR(flat->depth[at(24, 24)], 2.5f + 0.25f * k, 1e-4f) << "block " << k;
        }
        EXPECT_EQ(flat->ids[at(0, 0)], 0u);
        EXPECT_EQ(flat->depth[at(0, 0)], kInf);
        EXPECT_EQ(flat->ids[at(47, 47)], 0u);
        const IdDepthImage& tile = (*tiles)[k];
        EXPECT_TRUE(std::equal(tile.ids.begin(), tile.ids.end(), flat->ids.begin() + k * block)) << "block " << k;
        EXPECT_TRUE(std::equal(tile.depth.begin(), tile.depth.end(), flat->depth.begin() + k * block))
            << "block " << k;
    }
}

// One product, ids as they are or depth, also written into a given device buffer.
TEST_F(IdDepthTest, AFlatBatchWritesOneProductIntoAGivenBuffer) {
    const LabeledInstance box{box_, Mat4::identity(), 0, 5};
    const Camera camera = down_from(0, 0, 3);
    // Four tiles of 32 x 32 pixels at 4 bytes a value come to 16384 bytes. Ids and depth take the
    // same space, so one size serves both products.
    const uint64_t bytes = 4ull * 32 * 32 * 4;
    for (const bool ids : {true, false}) {
        SCOPED_TRACE(ids ? "ids" : "depth");
        // A new buffer for each product, so the depth pass cannot find ids left over from the pass
        // before.
        velor_gpu::Buffer into(*device_, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                               true);
        const auto flat = renderer_->render_flat_into(32, 32, 2, std::span(&box, 1), std::span(&camera, 1), into, ids);
        ASSERT_TRUE(flat) << flat.error();
        std::vector<uint32_t> written(bytes / 4);
        // The bytes are read as soon as the call returns, so render_flat_into must have finished
        // its device work by then.
        std::memcpy(written.data(), into.data(), bytes);
        if (ids) {
            EXPECT_TRUE(std::equal(written.begin(), written.end(), flat->ids.begin()));
            EXPECT_EQ(written[16 * 32 + 16], 5u);
        } else {
            // The depths were copied into 32-bit integers, so the bit patterns are compared,
            // infinities included.
            EXPECT_EQ(std::memcmp(written.data(), flat->depth.data(), bytes), 0);
        }
    }
    // One value short, so the size check has to be exact to the last element.
    velor_gpu::Buffer small(*device_, bytes - 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
    const auto refused =
        renderer_->render_flat_into(32, 32, 2, std::span(&box, 1), std::span(&camera, 1), small, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "flat buffer destination of 16380 bytes is smaller than the 16384 bytes of the batch output");
}

TEST_F(IdDepthTest, AFlatBatchRefusesMoreCamerasThanTilesAndDrawsNothing) {
    const LabeledInstance box{box_, Mat4::identity(), 0, 5};
    const std::vector<Camera> five(5, down_from(0, 0, 3));
    const auto refused = renderer_->render_flat(64, 48, 2, std::span(&box, 1), five);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "5 cameras for a batch of 4 tiles");
    // One camera is also more than zero tiles. The expected text therefore requires the layout to
    // be checked before the cameras are counted.
    const auto empty = renderer_->render_flat(64, 48, 0, std::span(&box, 1), std::span(five).first(1));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "batch output of 0 tiles a side over 64x48 views has no pixels");
}

}  // namespace
}  // namespace velor_pbr::outputs

namespace velor_pbr::outputs {
namespace {

TEST(IdDepthExport, ASecondDeviceReadsTheFlatBuffersWithIdsAsFloats) {
    // The fixture's device is not used here because the buffers must be exportable, which is asked
    // for when the device is created.
    auto device = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    ASSERT_TRUE(device) << device.error();
    auto renderer = IdDepthRenderer::create(**device);
    ASSERT_TRUE(renderer) << renderer.error();
    const auto box = (*renderer)->add_mesh(box_mesh(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(box) << box.error();
    // 16777215 is 2^24 - 1. A float holds every integer up to 2^24 exactly, so this id must
    // survive the conversion unchanged.
    const LabeledInstance instances[] = {{*box, Mat4::identity(), 0, 5}, {*box, Mat4::identity(), 1, 16777215}};
    const Camera cameras[] = {down_from(0, 0, 3), down_from(0, 0, 4)};

    // Two worlds of 32-pixel tiles in a 2 x 2 target: [4, 32, 32, 1] floats.
    const uint64_t bytes = 4ull * 32 * 32 * 4;
    const velor_gpu::ExportBufferDescriptor entries[] = {{bytes, 4, 32, 32, 1}, {bytes, 4, 32, 32, 1}};
    auto exported = velor_gpu::export_buffers(**device, entries);
    ASSERT_TRUE(exported) << exported.error();
    // The first buffer takes the depth and the second the ids, the order in which they are read
    // back below.
    const auto flat = (*renderer)->render_flat_to_export(32, 32, 2, instances, cameras, exported->buffers[0],
                                                         exported->buffers[1]);
    ASSERT_TRUE(flat) << flat.error();
    ASSERT_EQ(flat->ids[16 * 32 + 16], 5u);
    // Block 1 starts at 32 * 32 = 1024 and its centre lies 16 * 32 + 16 = 528 further on. The
    // returned ids stay integers; only the exported copy holds floats.
    ASSERT_EQ(flat->ids[32 * 32 + 16 * 32 + 16], 16777215u);

    auto second = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    ASSERT_TRUE(second) << second.error();
    std::vector<std::vector<float>> seen;
    for (const velor_gpu::ExportedBuffer& record : exported->exported) {
        auto imported = velor_gpu::ImportedBuffer::import(**second, static_cast<int>(record.handle->raw()), bytes);
        ASSERT_TRUE(imported) << imported.error();
        // A successful import hands the file descriptor to Vulkan, so the record must no longer
        // close it. This comes after the assertion because a failed import leaves the descriptor
        // with the record.
        record.handle->mark_ownership_transferred();
        std::vector<float> values(bytes / 4);
        // Copied out because the imported buffer goes away at the end of this iteration.
        std::memcpy(values.data(), imported->bytes().data(), bytes);
        seen.push_back(std::move(values));
    }
    EXPECT_TRUE(std::equal(seen[0].begin(), seen[0].end(), flat->depth.begin())) << "depth as it is";
    for (size_t i = 0; i < flat->ids.size(); ++i) {
        ASSERT_EQ(seen[1][i], static_cast<float>(flat->ids[i])) << i;
    }
    EXPECT_EQ(seen[1][32 * 32 + 16 * 32 + 16], 16777215.0f);

    // A buffer of another size is refused before anything is drawn.
    const velor_gpu::ExportBufferDescriptor small{256, 1, 8, 8, 1};
    auto other = velor_gpu::export_buffers(**device, std::span(&small, 1));
    ASSERT_TRUE(other) << other.error();
    // The depth buffer has the right size and only the ids buffer is wrong, so checking just the
    // first buffer would not be enough.
    const auto refused = (*renderer)->render_flat_to_export(32, 32, 2, instances, cameras, exported->buffers[0],
                                                            other->buffers[0]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "export buffer of 256 bytes does not match the 16384 bytes of the batch output");
}

}  // namespace
}  // namespace velor_pbr::outputs

namespace velor_pbr::outputs {
namespace {

TEST_F(IdDepthTest, AnUntaggedInstanceReachesTheDepthButHidesNoTaggedOneFromTheIds) {
    // An untagged slab above the tagged box: the depth sees the slab, the ids the box.
    const Mat4 slab = compose(Vec3{{0, 0, 1.0f}}, Quat::identity(), Vec3{{0.4f, 0.4f, 0.1f}});
    // Id 0 marks an instance as untagged and is also what the background reads, so an untagged
    // instance cannot be told from background in the ids.
    const LabeledInstance instances[] = {{box_, slab, 0, 0}, {box_, Mat4::identity(), 0, 5}};
    const auto image = renderer_->render(instances, down_from(0, 0, 3), 64, 48);
    ASSERT_TRUE(image) << image.error();
    // The slab is 0.5 * 0.1 = 0.05 thick on either side of z = 1, so its top is at 1.05 and the
    // depth is 1.95. The id at the same pixel belongs to the box at depth 2.5: id and depth of one
    // pixel may come from different instances.
    EXPECT_NEAR(image->depth_at(32, 24), 3.0f - 1.05f, 1e-4f);
    EXPECT_EQ(image->id_at(32, 24), 5u);
    EXPECT_EQ(image->id_at(0, 0), 0u);
    EXPECT_EQ(image->depth_at(0, 0), kInf);

    // Alone, it leaves the ids background everywhere.
    const auto alone = renderer_->render(std::span(instances, 1), down_from(0, 0, 3), 64, 48);
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_NEAR(alone->depth_at(32, 24), 1.95f, 1e-4f);
    for (uint32_t id : alone->ids) ASSERT_EQ(id, 0u);
}

}  // namespace
}  // namespace velor_pbr::outputs

namespace velor_pbr::outputs {
namespace {

TEST_F(IdDepthTest, AMirroredInstanceShowsItsOutsideFaces) {
    // Mirrored in x, mirrored in z (each drawing the box turned over, as a
    // mirroring transform takes it), and turned half round (x and y flipped,
    // the box as it is): the same box each time.
    const auto turned = renderer_->add_mesh(turned_over(box_mesh(0.5f, 0.5f, 0.5f)));
    ASSERT_TRUE(turned) << turned.error();
    const Vec3 flips[] = {{{-1, 1, 1}}, {{1, 1, -1}}, {{-1, -1, 1}}};
    for (const Vec3& flip : flips) {
        // The product of the three scales is the determinant of the transform, and a negative one
        // reverses the winding of the triangles. {-1, 1, 1} gives -1 and takes the turned mesh;
        // {-1, -1, 1} gives 1 and takes the plain one.
        const bool mirrors = flip[0] * flip[1] * flip[2] < 0.0f;
        const LabeledInstance box{mirrors ? *turned : box_, compose(Vec3::zero(), Quat::identity(), flip), 0, 5};
        const auto image = renderer_->render(std::span(&box, 1), down_from(0, 0, 3), 64, 48);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->id_at(32, 24), 5u) << flip[0] << " " << flip[1] << " " << flip[2];
        // The depth tells the outside from the inside: if the top face were dropped as a back
        // face, the view would reach the bottom at z = -0.5 and read 3.5.
        EXPECT_NEAR(image->depth_at(32, 24), 2.5f, 1e-4f) << flip[0] << " " << flip[1] << " " << flip[2];
    }
}

}  // namespace
}  // namespace velor_pbr::outputs
