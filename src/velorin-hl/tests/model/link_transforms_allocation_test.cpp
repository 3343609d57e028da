// Link transforms from coordinates reuse their pooled lists: no allocation
// once the pool holds them.
#include <gtest/gtest.h>

#include "../scenes.hpp"
#include "velorin_fixtures/counting_allocator.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/link_transforms.hpp"

namespace velorin_hl::testing {
namespace {

TEST(LinkTransformsAllocation, SteadyStateAllocatesNothing) {
    // A two-hinge arm and a mocap body.
    Link tip = link("tip", {{1, 0, 0}});
    tip.joints.push_back(joint(JointType::Revolute, {{0, 1, 0}}));
    tip.geoms.push_back(sphere(0.1f));
    Link root = link("root");
    root.joints.push_back(joint(JointType::Revolute, {{0, 0, 1}}));
    root.geoms.push_back(sphere(0.1f));
    root.children.push_back(tip);
    auto mocap = body(link("target", {{0, 0, 2}}));
    mocap.mocap = true;
    kvr::World world;
    world.hierarchy.bodies = {body(root), mocap};
    auto model = compile::compile_world(world);
    ASSERT_TRUE(model.has_value()) << model.error().display();
    // One coordinate for each of the two hinges; the mocap body has no joint and adds none.
    const std::vector<float> positions{0.3f, -0.2f};

    // The pools outlive every call. The warm-up result dies at the end of its own block, which
    // hands its lists back before counting starts; held any longer, they could not be reused by
    // the first counted call.
    velor_utils::mem::ObjectPools pools;
    { auto warm = model::apparent::compute_link_transforms(*model, positions, pools); }
    velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kThisThread);
    for (int i = 0; i < 10; ++i) {
        auto transforms = model::apparent::compute_link_transforms(*model, positions, pools);
        // Three transforms: root, tip and the mocap target. Each result is released at the end of
        // its pass, so the next pass finds the lists free again.
        ASSERT_EQ(transforms->size(), 3u);
    }
    EXPECT_EQ(count.stop(), 0);
}

}  // namespace
}  // namespace velorin_hl::testing
