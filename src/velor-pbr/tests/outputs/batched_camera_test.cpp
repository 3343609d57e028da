// The tile grid of a batch target and the padded rows of read-backs.
#include <gtest/gtest.h>

#include <vector>

#include "velor_pbr/outputs/batched_camera.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::outputs {
namespace {

// One grid over a target of width by height pixels. The tiles are listed in index order, along the
// first row and then the next.
struct GridCase {
    uint32_t columns, rows, width, height;
    std::vector<Tile> tiles;
};

TEST(BatchedCamera, CutsTheTargetIntoEqualTilesRowAfterRowTruncatingTheRemainder) {
    // 1000 pixels over 3 columns give 333 a tile, so the tiles start at 0, 333 and 666, and the
    // pixel column at 999 belongs to no tile.
    const GridCase cases[] = {
        {2, 2, 640, 480, {{0, 0, 320, 240}, {320, 0, 320, 240}, {0, 240, 320, 240}, {320, 240, 320, 240}}},
        {3, 1, 1000, 100, {{0, 0, 333, 100}, {333, 0, 333, 100}, {666, 0, 333, 100}}},
        {1, 1, 7, 5, {{0, 0, 7, 5}}},
    };
    for (const GridCase& c : cases) {
        const auto batch = BatchedCamera::create(c.columns, c.rows, c.width, c.height);
        ASSERT_TRUE(batch) << batch.error();
        // This has to stop the test before the loop, which indexes the expected tiles by the
        // batch's own count and would read past them if that count were larger.
        ASSERT_EQ(batch->tile_count(), c.tiles.size());
        for (uint32_t k = 0; k < batch->tile_count(); ++k) {
            const Tile t = batch->tile(k);
            EXPECT_EQ(t.x, c.tiles[k].x) << c.columns << "x" << c.rows << " tile " << k;
            EXPECT_EQ(t.y, c.tiles[k].y) << c.columns << "x" << c.rows << " tile " << k;
            EXPECT_EQ(t.width, c.tiles[k].width);
            EXPECT_EQ(t.height, c.tiles[k].height);
        }
    }
}

TEST(BatchedCamera, RefusesAGridWithAnEmptyTileOrTooManyTiles) {
    // After the zero counts come grids finer than the target: 3 pixels over 4 columns and 10 over
    // 11 rows both truncate to a side of 0. The last grid has tiles of one pixel, but its
    // 10000000000 tiles do not fit in 32 bits, and it is refused with the same text.
    const uint32_t grids[][4] = {
        {0, 2, 640, 480}, {2, 0, 640, 480}, {4, 1, 3, 10}, {1, 11, 10, 10}, {100000, 100000, 100000, 100000}};
    for (const auto& g : grids) {
        const auto batch = BatchedCamera::create(g[0], g[1], g[2], g[3]);
        ASSERT_FALSE(batch) << g[0] << "x" << g[1];
        EXPECT_NE(batch.error().find("has an empty tile"), std::string::npos) << batch.error();
    }
}

TEST(CaptureRows, ArePaddedTo256Bytes) {
    // A row is 4 bytes a pixel, rounded up to a multiple of 256. 64 pixels fill 256 bytes exactly,
    // while 65 need 260 and so take 512.
    EXPECT_EQ(capture_row_bytes(1), 256u);
    EXPECT_EQ(capture_row_bytes(64), 256u);
    EXPECT_EQ(capture_row_bytes(65), 512u);
    EXPECT_EQ(capture_row_bytes(16384), 65536u);
}

// The linear value an sRGB byte stands for.
float decoded(uint8_t byte) { return srgb_to_linear(static_cast<float>(byte) / 255.0f); }

TEST(SegmentationColor, PlainKeyIsTheIdInRedOverTwoHundredFiftyFiveSrgbEncoded) {
    EXPECT_EQ(segmentation_color(0, SegmentationKey::Plain), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    const auto five = segmentation_color(5, SegmentationKey::Plain);
    // The comparison is made on the decoded value because the byte is encoded: 5/255 is about
    // 0.0196 linear, which is stored as a byte near 38.
    EXPECT_NEAR(decoded(five[0]), 5.0f / 255.0f, 1e-3f);
    EXPECT_GT(five[0], 5) << "stored sRGB-encoded";
    EXPECT_EQ((std::array<uint8_t, 3>{five[1], five[2], five[3]}), (std::array<uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(segmentation_color(255, SegmentationKey::Plain), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Red saturates at 255, so ids from 255 up share one colour under this key and cannot be told
    // apart in the image.
    EXPECT_EQ(segmentation_color(300, SegmentationKey::Plain), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST(SegmentationColor, ColourfulKeyIsBlackForTheBackgroundAndStableMidRangeColoursOtherwise) {
    EXPECT_EQ(segmentation_color(0, SegmentationKey::Colourful), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    // Id 1: the Halton values of 11 in bases 2, 3 and 5 are 13/16, 19/27 and 7/25.
    const auto one = segmentation_color(1, SegmentationKey::Colourful);
    // A Halton value h becomes 0.1 + 0.8 * h in linear light, so 13/16 gives 0.75 for red. The
    // tolerance leaves room for rounding the encoded value to a byte.
    EXPECT_NEAR(decoded(one[0]), 0.1f + 0.8f * 13.0f / 16.0f, 4e-3f);
    EXPECT_NEAR(decoded(one[1]), 0.1f + 0.8f * 19.0f / 27.0f, 4e-3f);
    EXPECT_NEAR(decoded(one[2]), 0.1f + 0.8f * 7.0f / 25.0f, 4e-3f);
    // Halton values lie in [0, 1), which keeps the channels from 0.1 up to but not reaching 0.9;
    // the extra 2e-3 is for byte rounding. The last id checks that this also holds near the top of
    // the 32-bit range.
    for (uint32_t id : {1u, 2u, 7u, 100u, 12345u, 0xfffffff0u}) {
        const auto color = segmentation_color(id, SegmentationKey::Colourful);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(decoded(color[c]), 0.1f - 2e-3f) << id;
            EXPECT_LT(decoded(color[c]), 0.9f + 2e-3f) << id;
        }
        EXPECT_EQ(color[3], 255);
        // Asking again gives the same colour, so an id keeps its colour from one capture to the
        // next.
        EXPECT_EQ(color, segmentation_color(id, SegmentationKey::Colourful));
    }
    EXPECT_NE(segmentation_color(1, SegmentationKey::Colourful), segmentation_color(2, SegmentationKey::Colourful));
}

}  // namespace
}  // namespace velor_pbr::outputs

namespace velor_pbr::outputs {
namespace {

VkPhysicalDeviceLimits software_limits() {
    VkPhysicalDeviceLimits limits{};
    // These two limits are the ones the refusals below run into; the rest stay zero from the
    // initialiser. 128u << 20 is 134217728 bytes.
    limits.maxImageDimension2D = 16384;
    limits.maxStorageBufferRange = 128u << 20;
    return limits;
}

TEST(BatchOutputLayout, SquareTilesOfTheShorterSideAndTheFlatElementOfAPixel) {
    // The shorter side, 480, is the side of a square tile, and 3 tiles make 1440. With 4 channels
    // of 4 bytes, the buffer takes 1440 * 1440 * 16 = 33177600 bytes.
    const auto wide = batch_output_layout(640, 480, 3, BatchOutputMode::RgbDepth, software_limits());
    ASSERT_TRUE(wide) << wide.error();
    EXPECT_EQ(wide->tile_size, 480u);
    EXPECT_EQ(wide->texture_size, 1440u);
    EXPECT_EQ(wide->channels, 4u);
    EXPECT_EQ(wide->bytes(), 4ull * 1440 * 1440 * 4);

    // Elements run tile after tile, not along the rows of the whole texture. For the pixel checked
    // below, tile 1 starts after 2500 pixels, (25, 10) lies 10 * 50 + 25 = 525 further, and 3025 *
    // 3 channels gives 9075. The channel is added last.
    const auto rgb = batch_output_layout(50, 50, 2, BatchOutputMode::Rgb, software_limits());
    ASSERT_TRUE(rgb) << rgb.error();
    EXPECT_EQ(rgb->texture_size, 100u);
    // Pixel (75, 10) is (25, 10) of tile 1.
    EXPECT_EQ(rgb->element(75, 10, 0), 9075u);
    EXPECT_EQ(rgb->element(75, 10, 2), 9077u);
    // (0, 50) opens the second row of tiles, so the two whole tiles of the first row lie before
    // it.
    EXPECT_EQ(rgb->element(0, 50, 0), 2u * 2500 * 3);
    // 100 / 8 is 12.5 and rounds up, so that the last, partly filled group still covers the edge.
    EXPECT_EQ(rgb->workgroups(), 13u);

    const BatchOutputMode modes[] = {BatchOutputMode::Rgb, BatchOutputMode::RgbDepth, BatchOutputMode::Rgba,
                                     BatchOutputMode::LinearUnnormalizedDepth, BatchOutputMode::Segmentation,
                                     BatchOutputMode::IdColor};
    // The counts pair with the modes above by position, so a mode added there needs its count here
    // and a higher loop bound.
    const uint32_t want[] = {3, 4, 4, 1, 1, 1};
    for (int m = 0; m < 6; ++m) EXPECT_EQ(channels(modes[m]), want[m]) << m;
}

TEST(BatchRenderOutputs, OneEntryPerRowTwoImagesForRgbDepthAndAGenerationPerEmptying) {
    BatchRenderOutputs outputs;
    const auto rgb_depth = outputs.create_output_texture(640, 480, 3, BatchOutputMode::RgbDepth, software_limits());
    ASSERT_TRUE(rgb_depth) << rgb_depth.error();
    EXPECT_EQ(rgb_depth->layout.texture_size, 1440u);
    EXPECT_EQ(outputs.images().size(), 1u);
    // A single entry counts as two textures here because this mode has both a colour and a depth
    // format, as the next checks show.
    EXPECT_EQ(outputs.texture_count(), 2u);
    EXPECT_EQ(color_format(BatchOutputMode::RgbDepth), VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(depth_format(BatchOutputMode::RgbDepth), VK_FORMAT_R32_SFLOAT);
    const BatchOutputMode one_image[] = {BatchOutputMode::Rgb, BatchOutputMode::Rgba,
                                         BatchOutputMode::LinearUnnormalizedDepth, BatchOutputMode::Segmentation,
                                         BatchOutputMode::IdColor};
    for (BatchOutputMode mode : one_image) {
        // Taking the count before each creation makes the check about the one texture this mode
        // adds, whatever the earlier modes left in outputs.
        const size_t before = outputs.texture_count();
        ASSERT_TRUE(outputs.create_output_texture(64, 64, 2, mode, software_limits()));
        EXPECT_EQ(outputs.texture_count(), before + 1) << mode_name(mode);
    }
    EXPECT_EQ(color_format(BatchOutputMode::IdColor), VK_FORMAT_R32_UINT);
    // With no colour format for this mode, the single texture counted for it in the loop is not a
    // colour image.
    EXPECT_FALSE(color_format(BatchOutputMode::LinearUnnormalizedDepth));
    // A camera with a zero side makes nothing.
    EXPECT_FALSE(outputs.create_output_texture(0, 64, 2, BatchOutputMode::Rgb, software_limits()));
    // One entry came from RgbDepth and five from the loop; the refused request must not leave an
    // entry behind.
    EXPECT_EQ(outputs.images().size(), 6u);
    // A nonzero count makes the reset by clear visible. The generation is not reset with it: it
    // reads 1 after this one clear.
    outputs.world_count = 9;
    outputs.clear();
    EXPECT_TRUE(outputs.images().empty());
    EXPECT_EQ(outputs.world_count, 0u);
    EXPECT_EQ(outputs.generation(), 1u);
}

TEST(BatchOutputLayout, RefusesNoPixelsAndSizesPastTheDeviceLimitsNamingBoth) {
    const VkPhysicalDeviceLimits limits = software_limits();
    // 4097 * 4 = 16388 is past the image side. Its buffer would be too large as well, so the
    // expected text also fixes that the side is checked first. In the last case the side of 3000
    // is allowed, but 3000 * 3000 * 4 channels * 4 bytes = 144000000 is past the buffer range.
    const struct {
        uint32_t width, height, tiles;
        BatchOutputMode mode;
        const char* error;
    } cases[] = {
        {64, 0, 2, BatchOutputMode::Rgb, "batch output of 2 tiles a side over 64x0 views has no pixels"},
        {64, 48, 0, BatchOutputMode::Rgb, "batch output of 0 tiles a side over 64x48 views has no pixels"},
        {4097, 4097, 4, BatchOutputMode::Segmentation,
         "batch texture side 16388 exceeds the device's largest image side 16384"},
        {1500, 1500, 2, BatchOutputMode::RgbDepth,
         "batch buffer of 144000000 bytes exceeds the device's largest storage buffer range 134217728"},
    };
    for (const auto& c : cases) {
        const auto layout = batch_output_layout(c.width, c.height, c.tiles, c.mode, limits);
        ASSERT_FALSE(layout) << c.error;
        EXPECT_EQ(layout.error(), c.error);
    }
    // A buffer just within the range: side 5792, 134189056 bytes.
    EXPECT_TRUE(batch_output_layout(2896, 2896, 2, BatchOutputMode::Segmentation, limits));
}

}  // namespace
}  // namespace velor_pbr::outputs

#include "velor_pbr/outputs/batch_plan.hpp"

namespace velor_pbr::outputs {
namespace {

TEST(BatchPlan, TilesPerSideCoverTheWorldsAndAtMostFourCamerasAWorld) {
    // The result is the smallest n with n * n >= worlds, so 9 gives 3 and 10 gives 4. 4294836225
    // is 65535 squared, the largest square that fits in 32 bits, where a rounded root or an
    // overflowing square would show.
    const uint32_t worlds[] = {1, 2, 3, 4, 5, 9, 10, 64, 65, 1000000, 4294836225u};
    const uint32_t want[] = {1, 2, 2, 2, 3, 3, 4, 8, 9, 1000, 65535};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(tiles_per_side(worlds[i]), want[i]) << worlds[i];

    // 6 cameras over 3 worlds are 2 a world, and 3 worlds need a grid of 2 by 2.
    const auto three = plan_batch(3, 6);
    ASSERT_TRUE(three) << three.error();
    EXPECT_EQ(three->batch_resolution, 2u);  // tile 3 unused
    EXPECT_EQ(three->cameras_per_world, 2u);
    // 12 / 3 = 4 cameras a world is the most that is accepted; the next case has 5.
    EXPECT_TRUE(plan_batch(3, 12));

    const auto five = plan_batch(3, 15);
    ASSERT_FALSE(five);
    EXPECT_EQ(five.error(),
              "Too many scene cameras : 5 in one model (Valid count : 4). Failed to enable batch render mode.");
    // The cameras of a world are a quotient by the world count, so zero worlds has to be refused
    // on its own.
    const auto none = plan_batch(0, 0);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "a batch build needs at least one world");
}

TEST(BatchPlan, AMeshRowIsActiveWhereTheWorldHasItInAShownGroup) {
    const Mat4 moved = compose(Vec3{{1, 2, 3}}, Quat::identity());
    // The index in the row is the world. An empty element means that world lacks the mesh;
    // otherwise the copy gives its transform, its group and an optional override of its
    // visibility.
    const std::optional<MeshCopy> row[] = {MeshCopy{moved, 0, std::nullopt}, std::nullopt,
                                           MeshCopy{moved, 3, false}, MeshCopy{moved, 36, std::nullopt},
                                           MeshCopy{moved, 33, std::nullopt}};
    const MeshRowState state = mesh_row_state(row);
    // Missing in world 1, hidden by its override in world 2, group 36 (& 31 = 4) outside the mask in
    // world 3, group 33 (& 31 = 1) inside it in world 4.
    EXPECT_EQ(state.active, (std::vector<bool>{true, false, false, false, true}));
    EXPECT_EQ(state.transforms[0].m, moved.m);
    // A world without the mesh still gets a transform, so transforms and active stay indexed by
    // world.
    EXPECT_EQ(state.transforms[1].m, Mat4::identity().m);

    // group_mask 15 leaves group 4 out in every world.
    const std::optional<MeshCopy> group4[] = {MeshCopy{moved, 4, std::nullopt}, MeshCopy{moved, 4, true}};
    // An override of true does not win against the group mask: the second copy stays inactive
    // until the mask includes bit 4.
    EXPECT_EQ(mesh_row_state(group4).active, (std::vector<bool>{false, false}));
    EXPECT_EQ(mesh_row_state(group4, 1u << 4).active, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace velor_pbr::outputs

namespace velor_pbr::outputs {
namespace {

TEST(SegmentationValue, IsTheTagPlusOneWrappingSoThatZeroStaysTheBackground) {
    // These are settled at compile time, so segmentation_value has to stay constexpr. The last tag
    // wraps from 0xffffffff to 0 and so shares the background's value.
    static_assert(segmentation_value(0) == 1u);
    static_assert(segmentation_value(4) == 5u);
    static_assert(segmentation_value(0xffffffffu) == 0u);
}

}  // namespace
}  // namespace velor_pbr::outputs
