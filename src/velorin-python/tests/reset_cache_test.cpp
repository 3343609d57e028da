/*
 * Checks that a ResetCache runs its capture callback only when the model asked for is not the one
 * whose inputs it holds.
 */
#include "velorin_py/data/reset_cache.hpp"

#include <gtest/gtest.h>

namespace velorin_py::data {
namespace {

using velorin::simulator::ResetInputs;
using velorin_core::model::Model;

TEST(ResetCache, CapturesOncePerModelId) {
    const Model first;
    const Model second;
    int captures = 0;
    auto capture = [&captures](const Model& model) {
        ++captures;
        // The running count is stored in dof_pos, so a returned 1 or 3 tells which capture
        // produced the inputs.
        return ResetInputs{{static_cast<float>(captures)}, {}, {}, model.uid()};
    };
    ResetCache cache;
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(cache.inputs_for(first, capture).dof_pos, std::vector<float>{1});
    EXPECT_EQ(cache.inputs_for(first, capture).dof_pos, std::vector<float>{1});
    EXPECT_EQ(captures, 1);
    // Another model's id replaces the inputs; going back captures again.
    EXPECT_EQ(cache.inputs_for(second, capture).model_uid, second.uid());
    EXPECT_EQ(cache.inputs_for(first, capture).dof_pos, std::vector<float>{3});
    EXPECT_EQ(captures, 3);
}

}  // namespace
}  // namespace velorin_py::data
