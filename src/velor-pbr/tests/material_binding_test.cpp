/*
 * Checks that a binding gives one material to every world or one by world index, with a logged
 * fallback past the end of the list.
 */
#include "velor_pbr/material_binding.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "support/log_capture.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_pbr {
namespace {

TEST(MaterialBinding, SharedForEveryWorldPerWorldByIndexFallingBackToTheFirst) {
    const velor_log_test::LogCapture log{"velor_pbr::material_binding", velor_log::Level::Warn};
    ASSERT_TRUE(log.initialized());
    ASSERT_TRUE(log.active());

    const MaterialBinding shared = MaterialBinding::shared(7);
    EXPECT_EQ(shared.resolve(0), 7u);
    EXPECT_EQ(shared.resolve(1000), 7u);
    const MaterialBinding per_world = MaterialBinding::per_world({4, 5, 6});
    EXPECT_EQ(per_world.resolve(2), 6u);
    // Checked before world 3 is looked up, to show that lookups in range log nothing.
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(per_world.resolve(3), 4u);
    EXPECT_THAT(log.messages(), testing::ElementsAre(
                                    "PerWorld material binding out of range: world_id=3, count=3, falling back to first"));
    // An empty list has no first entry to fall back to, so creating the binding already throws.
    EXPECT_THROW(MaterialBinding::per_world({}), velor_utils::FatalError);
}

}  // namespace
}  // namespace velor_pbr
