/*
 * Casts vertical rays at a small scene with PickDrager and then steps the simulation to see how a
 * drag acts. A pick records the link that was hit, an anchor in that link's frame and a
 * world-space target, and later steps pull the anchor towards the target until end_drag. The drag
 * tests therefore pick first and only then move the target. Effects on other bodies, and the state
 * after a drag ends, are judged against a second simulation stepped alongside.
 */
#include "velorin/plugins/pickdrag.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace {

using korvane_math::Vec3;
using velorin::plugins::pickdrag::PickDrager;
using velorin_core::data::DofKinematics;
using velorin_core::data::GlobalTransforms;

// A free box (half size 0.1) at height 1 over the ground plane, and a hinged
// arm off to the side.
constexpr std::string_view kScene = R"(<mujoco><option timestep="0.002"/><worldbody>
    <geom name="ground" type="plane" size="5 5 0.1"/>
    <body name="box" pos="0 0 1"><freejoint/>
      <geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
    <body name="arm" pos="2 0 1"><joint type="hinge" axis="0 1 0"/>
      <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/></body>
    </worldbody></mujoco>)";

velorin_raycast::RaycastInfo down_from(float x, float y) {
    return {{{x, y, 3.0f}}, {{0.0f, 0.0f, -1.0f}}, std::numeric_limits<float>::infinity()};
}

// The order of the members matters: data is built from model, and members are initialised in the
// order they are declared.
struct World {
    velorin_core::model::Model model = velorin_test::model_of(velorin_test::world_of(kScene));
    velorin_core::data::InstanceState data = velorin_hl::data::make_data(model);
    World() { velorin::simulator::forward_kinematic(model, data); }
    // The anchor is kept in the picked link's frame, so it has to go through that link's current
    // transform before it can be compared with the target.
    Vec3 anchor_in_world() const {
        const auto& drag = data.get<PickDrager>();
        return data.get<GlobalTransforms>().transforms[drag.link].transform_point(drag.anchor);
    }
};

TEST(PickDrag, PicksLinksOnly) {
    World w;
    EXPECT_FALSE(PickDrager::pick(w.model, w.data, down_from(4.0f, 4.0f)));  // only the ground below
    EXPECT_FALSE(PickDrager::pick(w.model, w.data, {{{9.0f, 9.0f, 3.0f}}, {{0.0f, 0.0f, 1.0f}}, 10.0f}));  // nothing
    // After a miss the drag state may be absent or present but idle; try_get lets both count as no
    // drag.
    const auto* idle = w.data.try_get<PickDrager>();
    EXPECT_TRUE(idle == nullptr || idle->state == PickDrager::State::Idle);

    const auto point = PickDrager::pick(w.model, w.data, down_from(0.05f, 0.0f));
    ASSERT_TRUE(point);
    // The box top is at 1 + 0.1 = 1.1. In the box's frame the hit point (0.05, 0, 1.1) becomes the
    // anchor (0.05, 0, 0.1).
    EXPECT_NEAR((*point)[2], 1.1f, 1e-5f);
    const auto& drag = w.data.get<PickDrager>();
    EXPECT_EQ(drag.state, PickDrager::State::Dragging);
    EXPECT_NEAR(drag.anchor[0], 0.05f, 1e-5f);
    EXPECT_NEAR(drag.anchor[2], 0.1f, 1e-5f);
    EXPECT_FALSE(drag.path.links.empty());
}

TEST(PickDrag, TargetAboveHoldsTheBodyAgainstGravity) {
    World w;
    ASSERT_TRUE(PickDrager::pick(w.model, w.data, down_from(0.0f, 0.0f)));
    auto& drag = w.data.query<PickDrager&>();
    drag.target = drag.target + Vec3{{0.0f, 0.0f, 1.0f}};  // z error −1
    for (int i = 0; i < 1500; ++i) velorin::simulator::step(w.model, w.data);
    // An acceleration spring of stiffness 1000 settles g/k below its target.
    const Vec3 anchor = w.anchor_in_world();
    // The pick set the target at 1.1 and it was raised by 1 to 2.1; the sag is 9.81 / 1000, so the
    // anchor rests near 2.0902.
    EXPECT_NEAR(anchor[2], 2.1f - 9.81f / 1000.0f, 2e-3f);
    EXPECT_NEAR(anchor[0], 0.0f, 1e-3f);
}

TEST(PickDrag, DragOnAChainMovesOnlyItsJointsAndEndsCleanly) {
    World dragged;
    World free;
    ASSERT_TRUE(PickDrager::pick(dragged.model, dragged.data, down_from(2.4f, 0.0f)));
    dragged.data.query<PickDrager&>().target = Vec3{{2.4f, 0.0f, 1.45f}};
    for (int i = 0; i < 200; ++i) {
        velorin::simulator::step(dragged.model, dragged.data);
        velorin::simulator::step(free.model, free.data);
    }
    const auto& q = dragged.data.get<DofKinematics>().pos;
    const auto& q_free = free.data.get<DofKinematics>().pos;
    // The free joint takes coordinates 0 to 6 and the hinge takes 7. Equality is exact, so even a
    // rounding-sized influence of the drag on the box would fail.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(q[i], q_free[i]) << "box coordinate " << i;  // the box is untouched
    EXPECT_LT(q[7], q_free[7] - 0.1f);  // the arm is lifted (a hinge about y lifts with a negative angle)

    // An ended drag adds no rows: stepping matches a copy without the drag state.
    dragged.data.query<PickDrager&>().end_drag();
    velorin_core::data::InstanceState copy = dragged.data;
    copy.remove<PickDrager>();
    for (int i = 0; i < 10; ++i) {
        velorin::simulator::step(dragged.model, dragged.data);
        velorin::simulator::step(dragged.model, copy);
    }
    EXPECT_EQ(dragged.data.get<DofKinematics>().pos, copy.get<DofKinematics>().pos);
}

}  // namespace
