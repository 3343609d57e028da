// The main side's copy of the storage buffers follows each new generation.
#include <gtest/gtest.h>

#include "velor_pbr/outputs/storage_export.hpp"

namespace velor_pbr::outputs {
namespace {

TEST(StorageBufferExport, CopiesOnTheFirstBuffersAndAgainAfterEveryRebuild) {
    StorageBufferExport exporter;
    EXPECT_FALSE(exporter.due(std::nullopt)) << "no buffers yet";
    EXPECT_TRUE(exporter.due(1u));
    EXPECT_FALSE(exporter.due(1u)) << "the same buffers: nothing to copy";
    // A rebuild drops generation 1's buffers: naming them would hand out dropped buffers.
    EXPECT_TRUE(exporter.due(2u));
    EXPECT_EQ(exporter.exported(), 2u);
    EXPECT_FALSE(exporter.due(std::nullopt)) << "buffers gone for a frame change nothing";
    EXPECT_FALSE(exporter.due(2u));
}

}  // namespace
}  // namespace velor_pbr::outputs
