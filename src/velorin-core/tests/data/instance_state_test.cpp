/*
 * Builds small models, turns them into an InstanceState with LowDataBuilder and checks the size
 * and start value of its components. The other tests change the state through its setters and
 * check that a refused value leaves the old content as it was. Refusals come in two forms:
 * set_dof_pos and set_gravity_override return a message, with nullopt for success, while
 * DofKinematics::set_pos throws a FatalError.
 */
#include "velorin_core/data/instance_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/joint/frictionloss_lambdas.hpp"
#include "velorin_core/pipeline/constraints/joint/limit_data.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;
using velorin_core::data::DofKinematics;
using velorin_core::data::DynamicsData;
using velorin_core::data::GlobalTransforms;
using velorin_core::data::InstanceState;
using velorin_core::data::LinkKinematics;
using velorin_core::data::LowDataBuilder;
using velorin_core::model::GravityOverride;

// A chain of three links under the world plus one mocap. Positions are laid out as 3 for the T3
// joint, 4 for the ball's quaternion and 1 for the hinge, 8 in all, against 3 + 3 + 1 = 7
// velocities.
Model free_body_with_mocap() {
    LowPhySceneBuilder b(2);
    const uint64_t t = b.add_link(link(0, JointType::T3, PluckerTransform::identity(), std::nullopt));
    LowLinkDesc ball = link(t, JointType::R3, PluckerTransform::identity(), body(1, v3(0, 0, 0), v3(1, 1, 1)));
    // Setting one bound is enough to make the ball count as limited; the size test expects exactly
    // one spherical limit from it.
    ball.upper = 1.0f;
    b.add_link(ball);
    LowLinkDesc hinge = link(2, JointType::Hinge, PluckerTransform::identity(), body(1, v3(0, 0, 0), v3(1, 1, 1)));
    // Likewise a lower bound alone gives the hinge its limit entry. The parent 2 above is the
    // ball, as link ids start at 1 after the world.
    hinge.lower = -1.0f;
    b.add_link(hinge);
    b.add_mocap(pose(v3(1, 2, 3), about(v3(0, 1, 0), 0.5f)));
    return finish(std::move(b));
}

TEST(LowDataBuilder, WorldOnlyModel) {
    const Model model = finish(LowPhySceneBuilder(2));
    const InstanceState state = LowDataBuilder::build(model);
    // The world itself takes a transform and an external force slot, so neither array is empty
    // even without links.
    EXPECT_EQ(state.get<GlobalTransforms>().transforms.size(), 1u);
    EXPECT_TRUE(state.get<DofKinematics>().pos.empty());
    EXPECT_TRUE(state.get<DofKinematics>().vel.empty());
    EXPECT_EQ(state.get<DynamicsData>().external_forces.size(), 1u);
}

TEST(LowDataBuilder, SizesEveryComponentForTheScene) {
    const Model model = free_body_with_mocap();
    const InstanceState state = LowDataBuilder::build(model);
    const DofKinematics& dofs = state.get<DofKinematics>();
    // The 1 at index 6 is the w of the ball's quaternion, stored last; an all-zero start would not
    // be a valid rotation.
    EXPECT_EQ(dofs.pos, (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(dofs.vel, std::vector<float>(7, 0.0f));
    EXPECT_EQ(dofs.acc.size(), 7u);
    // World and three links. The global transforms hold one more, because the mocap comes after
    // the links.
    EXPECT_EQ(state.get<LinkKinematics>().local_transforms.size(), 4u);
    const GlobalTransforms& globals = state.get<GlobalTransforms>();
    ASSERT_EQ(globals.transforms.size(), 5u);
    EXPECT_EQ(globals.transforms.back().position, v3(1, 2, 3));
    // Compared with a rotation built by the same pose() call, so exact equality can be asked for.
    EXPECT_EQ(globals.transforms.back().rotation, pose(v3(1, 2, 3), about(v3(0, 1, 0), 0.5f)).rotation);
    const DynamicsData& dynamics = state.get<DynamicsData>();
    EXPECT_EQ(dynamics.dof_forces.size(), 7u);
    EXPECT_FALSE(dynamics.has_external_force);
    using velorin_core::pipeline::constraints::joint::frictionloss::FrictionLossLambdas;
    using velorin_core::pipeline::constraints::joint::limit::JointLimitData;
    EXPECT_EQ(state.get<FrictionLossLambdas>().lambdas.size(), 7u);
    EXPECT_EQ(state.get<JointLimitData>().dof_limits.size(), 1u);
    EXPECT_EQ(state.get<JointLimitData>().spherical_limits.size(), 1u);
    // A copy is deep.
    InstanceState copy = state;
    copy.get_mut<DofKinematics>().pos[0] = 5.0f;
    EXPECT_EQ(state.get<DofKinematics>().pos[0], 0.0f);
}

TEST(InstanceState, SetDofPosValidatesBeforeWriting) {
    const Model model = free_body_with_mocap();
    InstanceState state = LowDataBuilder::build(model);
    const std::vector<float> before = state.get<DofKinematics>().pos;
    // The first three values are valid and differ from the current ones, so writing while checking
    // would show up as a changed state. The quaternion at indices 3 to 6 has length 1.01.
    const std::vector<float> bad{1, 2, 3, 0, 0, 0, 1.01f, 0.5f};
    EXPECT_EQ(state.set_dof_pos(model, bad),
              "The dof pos at index 3 is invalid: [0.0, 0.0, 0.0, 1.01], it should be a normalized quaternion.");
    EXPECT_EQ(state.get<DofKinematics>().pos, before);
    // Three values for eight positions are refused as a whole and not taken as a partial update.
    EXPECT_TRUE(state.set_dof_pos(model, std::vector<float>{1, 2, 3}).has_value());
    EXPECT_EQ(state.get<DofKinematics>().pos, before);
    // The bad value is the last one, so the vector must be checked to its end before anything is
    // written.
    EXPECT_EQ(state.set_dof_pos(model, std::vector<float>{1, 2, 3, 0, 0, 0, 1, std::nanf("")}),
              "dof_pos[7] is nan, not a finite number");
    EXPECT_EQ(state.get<DofKinematics>().pos, before);
    const std::vector<float> good{1, 2, 3, 0, 0, 0, 1, 0.5f};
    EXPECT_EQ(state.set_dof_pos(model, good), std::nullopt);
    EXPECT_EQ(state.get<DofKinematics>().pos, good);
}

// A range past the end is the range error and writes nothing, also where
// offset + length wraps around (UINT64_MAX + 2).
TEST(DofKinematics, SetPosOutsideThePositionsStopsBeforeWriting) {
    // The end index is offset + 2, which gives 9 and 11 for the first two cases. In 64 bits the
    // third would wrap to 1 and look valid, yet the message must show the true sum.
    struct Case {
        uint64_t offset;
        std::string error;
    };
    const Case cases[] = {
        {7, "range end index 9 out of range for slice of length 8"},
        {9, "range end index 11 out of range for slice of length 8"},
        {UINT64_MAX, "range end index 18446744073709551617 out of range for slice of length 8"},
    };
    DofKinematics kinematics;
    // 0.5 differs from the values 7 and 8 that are passed in, so even a partial write would be
    // seen.
    kinematics.pos.assign(8, 0.5f);
    for (const Case& c : cases) {
        try {
            kinematics.set_pos(c.offset, std::vector<float>{7, 8});
            ADD_FAILURE() << c.offset;
        } catch (const velor_utils::FatalError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        EXPECT_EQ(kinematics.pos, std::vector<float>(8, 0.5f));
    }
    // 6 + 2 = 8 is the last range that fits and must be accepted.
    kinematics.set_pos(6, std::vector<float>{7, 8});
    EXPECT_EQ(kinematics.pos.back(), 8.0f);
}

TEST(InstanceState, GravityOverrideRefusesNonFinite) {
    const Model model = free_body_with_mocap();
    InstanceState state = LowDataBuilder::build(model);
    using velorin_core::model::options::set_gravity_override;
    EXPECT_TRUE(set_gravity_override(state, v3(0, 0, std::nanf(""))).has_value());
    // A refused first value must not leave an override behind, not even a default one.
    EXPECT_FALSE(state.contains<GravityOverride>());
    EXPECT_EQ(set_gravity_override(state, v3(0, 0, -1.62f)), std::nullopt);
    EXPECT_EQ(state.get<GravityOverride>().gravity, v3(0, 0, -1.62f));
    const std::optional<std::string> error =
        set_gravity_override(state, v3(std::numeric_limits<float>::infinity(), 0, 0));
    EXPECT_EQ(error, "gravity override must be finite, got [inf, 0.0, 0.0]");
    // The earlier accepted value survives a later refusal.
    EXPECT_EQ(state.get<GravityOverride>().gravity, v3(0, 0, -1.62f));
    EXPECT_EQ(set_gravity_override(state, v3(0, 1, 0)), std::nullopt);
    // A second accepted value replaces the first and is not added to it.
    EXPECT_EQ(state.get<GravityOverride>().gravity, v3(0, 1, 0));
}

// Link 1 sits at (1, 0, 0) and turns about z without linear velocity at its own origin. Moved to
// the world origin, the linear part is p × ω = (1, 0, 0) × (0, 0, 1) = (0, -1, 0).
TEST(LinkKinematics, LinkVelocityInWorldCoordinates) {
    GlobalTransforms globals;
    globals.transforms = {PluckerTransform::identity(), pose(v3(1, 0, 0))};
    const std::vector<MotionVector> velocities{MotionVector::zero(), MotionVector{v3(0, 0, 1), v3(0, 0, 0)}};
    const MotionVector base = LinkKinematics::get_link_velocity_base(velocities, 1, globals);
    EXPECT_EQ(base.angular, v3(0, 0, 1));
    EXPECT_EQ(base.linear, v3(0, -1, 0));
}

TEST(DynamicsData, ExternalForcesAccumulate) {
    const Model model = free_body_with_mocap();
    InstanceState state = LowDataBuilder::build(model);
    DynamicsData& dynamics = state.get_mut<DynamicsData>();
    // Two forces on the same link must add up: the angular parts give 1 + 1 = 2, and the linear
    // parts (0, 2, 0) and (0, 0, 3) give (0, 2, 3).
    dynamics.add_external_force(2, ForceVector{v3(1, 0, 0), v3(0, 2, 0)});
    dynamics.add_external_force(2, ForceVector{v3(1, 0, 0), v3(0, 0, 3)});
    EXPECT_EQ(dynamics.external_forces[2].angular, v3(2, 0, 0));
    EXPECT_EQ(dynamics.external_forces[2].linear, v3(0, 2, 3));
    // The flag is false in a freshly built state, so adding a force is what sets it.
    EXPECT_TRUE(dynamics.has_external_force);
}

}  // namespace
