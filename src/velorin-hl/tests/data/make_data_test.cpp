/*
 * Checks the starting coordinates that make_data derives from a compiled model, and that a
 * default-constructed model raises FatalError.
 */
#include "velorin_hl/data/make_data.hpp"

#include <gtest/gtest.h>

#include "../scenes.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/compile/compile.hpp"

namespace velorin_hl::testing {
namespace {

// A floating base at (1, 2, 3) turned half about z, with a hinge child whose
// reference coordinate is 0.3.
kvr::World floating_arm() {
    Link root = link("base", {{1, 2, 3}});
    // Components run x, y, z, w: a half turn about z has sin 90° = 1 in z and cos 90° = 0 in w.
    root.local_rotation = kvr::Quat{{0, 0, 1, 0}};
    root.geoms.push_back(sphere(0.1f));
    Link arm = link("arm", {{0, 0, 0.5f}});
    Joint hinge = joint(JointType::Revolute, {{0, 1, 0}});
    hinge.ref_ = 0.3f;
    arm.joints.push_back(hinge);
    arm.geoms.push_back(sphere(0.1f));
    root.children.push_back(arm);
    kvr::World world;
    world.hierarchy.bodies.push_back(body(root, true));
    return world;
}

TEST(MakeData, StartsAtTheReferenceAndTheBasePose) {
    auto model = compile::compile_world(floating_arm());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    const auto state = data::make_data(*model);
    // Three base coordinates come first, then the four quaternion components, then the hinge,
    // which starts at its reference 0.3 and not at zero.
    EXPECT_EQ(state.get<velorin_core::data::DofKinematics>().pos, (std::vector<float>{1, 2, 3, 0, 0, 1, 0, 0.3f}));
}

TEST(MakeData, ModelWithoutApparentModelIsFatal) {
    const velorin_core::model::Model model;
    EXPECT_THROW((void)data::make_data(model), velor_utils::FatalError);
}

}  // namespace
}  // namespace velorin_hl::testing
