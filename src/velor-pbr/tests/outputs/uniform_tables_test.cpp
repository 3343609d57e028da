// The dynamic-offset tables of segmentation ids and batched views and
// instances: strides from the device's alignment, offsets in order, records
// as the shaders read them.
#include <gtest/gtest.h>

#include <cstring>

#include "velor_pbr/outputs/uniform_tables.hpp"

namespace velor_pbr::outputs {
namespace {

// Copies the record out with memcpy, because the span holds raw bytes and the offset need not suit
// T's alignment. Nothing checks the range, so offset + sizeof(T) must stay within the span.
template <class T>
T record_at(std::span<const std::byte> bytes, uint32_t offset) {
    T record;
    std::memcpy(&record, bytes.data() + offset, sizeof(T));
    return record;
}

// A diagonal matrix with no translation or rotation. The tests use a negative factor for a
// mirroring transform and a zero factor for one without an inverse.
Mat4 scaled(float x, float y, float z) { return compose(Vec3::zero(), Quat::identity(), Vec3{{x, y, z}}); }

TEST(UniformTables, StridesRoundRecordsUpToTheDeviceAlignment) {
    EXPECT_EQ(uniform_stride(160, 256), 256u);
    // 160 is already 10 x 16, so nothing is added, while at 256 the same record gains 96 bytes of
    // padding.
    EXPECT_EQ(uniform_stride(160, 16), 160u);  // lavapipe's alignment
    EXPECT_EQ(uniform_stride(64, 16), 64u);
    EXPECT_EQ(uniform_stride(4, 256), 256u);
    // An alignment of 0 asks for no rounding and leaves the record size as the stride.
    EXPECT_EQ(uniform_stride(4, 0), 4u);
}

TEST(UniformTables, SegmentationSlotsHoldTagPlusOneAndUntaggedEntitiesGetNoOffset) {
    SegmentationTable table;
    EXPECT_EQ(table.buffer_bytes(), 0u);
    const std::vector<std::optional<uint32_t>> tags{0u, std::nullopt, 7u, 0xFFFFFFFFu};
    const auto offsets = table.prepare(tags, 256);
    // Three of the four entities are tagged, so three slots of 256 bytes. An untagged entity takes
    // no slot, which is why tag 7, third in the list, sits at 256 and not at 512.
    EXPECT_EQ(table.buffer_bytes(), 768u);
    EXPECT_EQ(offsets, (std::vector<std::optional<uint32_t>>{0u, std::nullopt, 256u, 512u}));
    EXPECT_EQ(record_at<uint32_t>(table.staged(), 0), 1u);    // tag 0 reads 1; background stays 0
    EXPECT_EQ(record_at<uint32_t>(table.staged(), 256), 8u);
    EXPECT_EQ(record_at<uint32_t>(table.staged(), 512), 0u);  // the largest tag wraps to background
    // Fewer tagged entities keep the larger buffer.
    const auto fewer = table.prepare(std::vector<std::optional<uint32_t>>{std::nullopt, 3u}, 256);
    // Slots are handed out afresh on each prepare: tag 3 gets offset 0, whatever lay there before.
    EXPECT_EQ(fewer, (std::vector<std::optional<uint32_t>>{std::nullopt, 0u}));
    EXPECT_EQ(table.buffer_bytes(), 768u);
}

TEST(UniformTables, ViewsOfSeveralCamerasLieOneAfterAnotherInCameraOrder) {
    // With 64-byte records, 256 leaves gaps between them and 16 packs them without any, so an
    // offset that ignored the stride would fail at 256.
    for (uint32_t alignment : {256u, 16u}) {
        SCOPED_TRACE(alignment);
        const uint32_t s = uniform_stride(64, alignment);
        const std::vector<std::vector<Mat4>> cameras{
            std::vector<Mat4>(3, Mat4::identity()), {}, {scaled(2, 2, 2), scaled(3, 3, 3)}};
        const BatchRecords records = batch_view_records(cameras, alignment);
        ASSERT_EQ(records.offsets.size(), 3u);
        EXPECT_EQ(records.offsets[0], (std::vector<uint32_t>{0, s, 2 * s}));
        EXPECT_EQ(records.offsets[1], std::vector<uint32_t>{});  // no views: an empty list
        // The camera without views takes no space, so this one starts at slot 3, right after the
        // first camera's three views.
        EXPECT_EQ(records.offsets[2], (std::vector<uint32_t>{3 * s, 4 * s}));
        EXPECT_EQ(records.bytes.size(), 5u * s);
        EXPECT_EQ(record_at<BatchViewUniform>(records.bytes, 4 * s).clip_from_world, scaled(3, 3, 3).m);
    }
    const std::vector<std::vector<Mat4>> none(2);
    // When no camera has a view there are no offsets at all, unlike the engaged but empty list
    // that a viewless camera gets beside others with views.
    for (const auto& offsets : batch_view_records(none, 256).offsets) EXPECT_FALSE(offsets);
}

TEST(UniformTables, MeshRecordsCarryTheNormalMatrixTheMirrorSignAndTheActiveFlag) {
    // The determinant is -1 x 2 x 1 = -2, hence the sign -1. The inverse transpose of this
    // diagonal is (-1, 1/2, 1), checked entry by entry below.
    const BatchMeshUniform mirrored = batch_mesh_uniform(scaled(-1, 2, 1), true);
    EXPECT_EQ(mirrored.determinant_sign, -1.0f);
    EXPECT_EQ(mirrored.mesh_active, 1u);
    const Mat4 normal{mirrored.normal_from_local};
    EXPECT_FLOAT_EQ(normal(0, 0), -1.0f);
    EXPECT_FLOAT_EQ(normal(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(normal(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(normal(3, 3), 1.0f);
    EXPECT_FLOAT_EQ(normal(0, 3), 0.0f);

    // A zero scale has determinant 0 and no inverse. The record then falls back to sign 1 and an
    // identity normal matrix, so no infinities reach the shader.
    const BatchMeshUniform singular = batch_mesh_uniform(scaled(0, 1, 1), false);
    EXPECT_EQ(singular.determinant_sign, 1.0f);
    EXPECT_EQ(singular.mesh_active, 0u);
    EXPECT_EQ(singular.normal_from_local, Mat4::identity().m);
}

TEST(UniformTables, OnlyInstancesWithTheCamerasViewCountGetMeshRecords) {
    const uint32_t s = uniform_stride(160, 256);
    std::vector<BatchInstanceState> instances(3);
    instances[0] = {std::vector<Mat4>(4, Mat4::identity()), {true, false, true, true}};
    instances[1] = {std::vector<Mat4>(9, Mat4::identity()), std::vector<bool>(9, true)};  // another camera's count
    instances[2] = {std::vector<Mat4>(4, scaled(2, 2, 2)), {true, true, true}};           // one flag short
    const auto records = batch_mesh_records(instances, 4u, 256);
    ASSERT_TRUE(records);
    // Only the first and third instances take up slots: four records here, then three from 4 * s,
    // since the shorter of the transform and flag lists sets the count.
    EXPECT_EQ(records->offsets[0], (std::vector<uint32_t>{0, s, 2 * s, 3 * s}));
    EXPECT_FALSE(records->offsets[1]) << "stale offsets would draw it with another frame's records";
    EXPECT_EQ(records->offsets[2], (std::vector<uint32_t>{4 * s, 5 * s, 6 * s}));
    EXPECT_EQ(record_at<BatchMeshUniform>(records->bytes, s).mesh_active, 0u);  // inactive still has its record
    EXPECT_EQ(record_at<BatchMeshUniform>(records->bytes, 4 * s).world_from_local, scaled(2, 2, 2).m);

    EXPECT_FALSE(batch_mesh_records(instances, std::nullopt, 256)) << "no batched camera: nothing changes";
    const std::vector<BatchInstanceState> empty(2);
    // With a batched camera present the result holds a value even when no instance qualifies, and
    // its disengaged entries clear earlier offsets. Without a camera there is no result to apply.
    const auto cleared = batch_mesh_records(empty, 4u, 256);
    ASSERT_TRUE(cleared);
    for (const auto& offsets : cleared->offsets) EXPECT_FALSE(offsets);
}

}  // namespace
}  // namespace velor_pbr::outputs
