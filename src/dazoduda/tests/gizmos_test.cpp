// Debug drawings of the simulated worlds, read back from the gizmo buffer:
// contact arrows before and after forces are reported, collider bounds by
// broad-phase pairing, joint arrows, and nothing at all while switched off.

#include <gtest/gtest.h>

#include "dazoduda/gizmos.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/gizmos.hpp"
#include "support.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"

namespace {

using dazoduda::gizmos::GizmosSettings;
using korvane_math::Vec3;

// A box resting on a plane and a ball far above it.
constexpr std::string_view kBoxOnPlane = R"(<mujoco><option timestep="0.005"/><worldbody>
    <geom name="floor" type="plane" size="5 5 0.1"/>
    <body name="box" pos="0 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="2"/></body>
    <body name="ball" pos="3 0 4"><freejoint/><geom type="sphere" size="0.1"/></body>
    </worldbody></mujoco>)";

struct GizmoApp {
    dazoduda_test::HeadlessLoop loop{dazoduda_test::loaded(kBoxOnPlane), 1};
    GizmosSettings& settings() { return *loop.app.world().resource_mut<GizmosSettings>(); }
    const render_toolkit::Gizmos& drawn() { return *loop.app.world().resource<render_toolkit::Gizmos>(); }
    const velorin_core::model::Model& model() { return *loop.sim().model(); }
};

float length(const render_toolkit::Arrow& a) { return korvane_math::norm(a.end - a.start); }

TEST(Gizmos, AllSwitchesOffDrawNothingAndSwitchNoReportOn) {
    GizmoApp t;
    for (int frame = 0; frame < 3; ++frame) t.loop.app.update();
    EXPECT_TRUE(t.drawn().arrows.empty());
    EXPECT_TRUE(t.drawn().cuboids.empty());
    EXPECT_TRUE(t.drawn().spheres.empty());
    EXPECT_FALSE(t.model().get<velorin_collision::low::model::ContactModel>().contact_forces);
    EXPECT_FALSE(t.model().get<velorin_broadphase::impls::model::BroadPhaseModel>().report_flags.pairs);
}

TEST(Gizmos, ContactArrowsFollowTheNormalUntilForcesAreReportedThenScaleThem) {
    GizmoApp t;
    t.loop.app.update();  // contacts, but no forces reported
    t.settings().draw_contacts = true;
    t.loop.app.update();  // drawn before this frame's step
    ASSERT_FALSE(t.drawn().arrows.empty());
    for (const auto& arrow : t.drawn().arrows) {
        EXPECT_NEAR(length(arrow), 1.0f, 1e-5f) << "the stored direction at unit scale";
        EXPECT_EQ(arrow.srgba, (std::array<float, 4>{0.7f, 0.9f, 0.9f, 1.0f})) << "the model's contact colour";
    }
    EXPECT_TRUE(t.model().get<velorin_collision::low::model::ContactModel>().contact_forces) << "switched on";
    // The next frame draws this frame's step's forces, before its own step.
    const auto& report = t.loop.instance().data.get<velorin_collision::ContactReport>();
    ASSERT_TRUE(report.forces.has_value());
    const std::vector<Vec3> forces = report.forces->force;
    t.loop.app.update();
    ASSERT_EQ(t.drawn().arrows.size(), forces.size());
    for (size_t i = 0; i < forces.size(); ++i) {
        const Vec3 d = t.drawn().arrows[i].end - t.drawn().arrows[i].start;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], 0.1f * forces[i][k], 1e-6f) << i << " " << k;
    }
    EXPECT_GT(korvane_math::norm(forces[0]), 0.0f);
    t.settings().draw_contacts = false;
    t.loop.app.update();
    EXPECT_TRUE(t.drawn().arrows.empty());
    EXPECT_TRUE(t.model().get<velorin_collision::low::model::ContactModel>().contact_forces) << "never switched off";
}

TEST(Gizmos, ColliderBoundsAreYellowOnAPlaneAndGreenAlone) {
    GizmoApp t;
    t.settings().draw_collider_aabbs = true;
    t.loop.app.update();
    t.loop.app.update();
    ASSERT_EQ(t.drawn().cuboids.size(), 2u) << "the plane has no bound";
    const auto box = t.drawn().cuboids[0].center[0] < 1.0f ? t.drawn().cuboids[0] : t.drawn().cuboids[1];
    const auto ball = t.drawn().cuboids[0].center[0] < 1.0f ? t.drawn().cuboids[1] : t.drawn().cuboids[0];
    EXPECT_EQ(box.srgba, dazoduda::gizmos::kYellow);
    EXPECT_EQ(ball.srgba, dazoduda::gizmos::kGreen);
    EXPECT_NEAR(ball.half_extents[0], 0.1f, 0.05f);
}

TEST(Gizmos, AxesNeedAModelAndTheInitialBoundIsASphere) {
    GizmoApp t;
    t.settings().draw_axes = true;
    t.settings().draw_init_bound = true;
    t.loop.app.update();
    ASSERT_EQ(t.drawn().arrows.size(), 3u);
    EXPECT_EQ(t.drawn().arrows[2].start, (Vec3{{0.0f, 0.0f, 0.001f}}));
    EXPECT_EQ(t.drawn().arrows[2].end, (Vec3{{0.0f, 0.0f, 1.001f}}));
    ASSERT_EQ(t.drawn().spheres.size(), 1u);
    EXPECT_EQ(t.drawn().spheres[0].srgba, dazoduda::gizmos::kGreen);
    t.loop.sim().clear();
    t.loop.app.update();
    EXPECT_TRUE(t.drawn().arrows.empty()) << "no model: not even the axes";
}

TEST(Gizmos, ALinkAt2MetresASecondDrawsAFourUnitVelocityArrow) {
    GizmoApp t;
    t.settings().draw_velocity = true;
    t.settings().draw_hierarchy = true;
    // The ball (second free body, 7 coordinates each) moves along x at 2 m/s, not turning.
    auto& dof = t.loop.sim().instances_mut()[0].data.get_mut<velorin_core::data::kinematics::DofKinematics>();
    std::fill(dof.vel.begin(), dof.vel.end(), 0.0f);
    dof.vel[6] = 2.0f;
    t.loop.sim().forward_kinematics();
    velorin_core::model::Model& model = *t.loop.sim().model_mut();
    model.get_mut<velorin_core::model::Options>().gravity = Vec3::zero();
    t.loop.with_editor(korvane_editor::PlayState::Editor, true);  // hold the state still
    t.loop.app.update();
    const auto& arrows = t.drawn().arrows;
    std::vector<float> purple;
    for (const auto& a : arrows) {
        if (a.srgba == dazoduda::gizmos::kPurple) purple.push_back(length(a));
    }
    ASSERT_EQ(purple.size(), 2u) << "one per link: box, ball";
    EXPECT_NEAR(purple[1], 4.0f, 1e-4f);
    EXPECT_NEAR(purple[0], 0.0f, 1e-6f) << "at rest";
    EXPECT_EQ(std::count_if(arrows.begin(), arrows.end(), [](const auto& a) { return a.srgba == dazoduda::gizmos::kGreen; }),
              2)
        << "frame origin to centre of mass";
    EXPECT_TRUE(t.drawn().lines.empty()) << "free bodies hang from no parent link";
}

TEST(Gizmos, JointArrowsBySlideRangeAndKind) {
    GizmoApp t;
    t.settings().draw_joints = true;
    velor_app::World& world = t.loop.app.world();
    using Tag = dazoduda::gizmos::JointGizmosTag;
    const render_toolkit::Transform at{Vec3{{1.0f, 0.0f, 0.0f}}, korvane_math::Quat::identity(), Vec3{{1, 1, 1}}};
    const struct {
        Tag tag;
        std::optional<std::pair<float, float>> along;  // start and end along the axis; none: nothing drawn
    } cases[] = {
        {{"limited slide", Tag::Slide, true, Vec3::unit(0), {-20.0f, 3.0f}}, std::pair{-10.0f, 3.0f}},
        {{"open slide", Tag::Slide, false, Vec3::unit(0), {-20.0f, 3.0f}}, std::pair{0.0f, 1.0f}},
        {{"hinge", Tag::Revolute, false, Vec3::unit(0), {}}, std::pair{0.0f, 1.0f}},
        {{"ball", Tag::Ball, false, Vec3::unit(0), {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.tag.name);
        const velor_app::Entity e = world.spawn_with(at, c.tag);
        t.loop.app.update();
        if (!c.along) {
            EXPECT_TRUE(t.drawn().arrows.empty());
        } else {
            ASSERT_EQ(t.drawn().arrows.size(), 1u);
            EXPECT_FLOAT_EQ(t.drawn().arrows[0].start[0], 1.0f + c.along->first);
            EXPECT_FLOAT_EQ(t.drawn().arrows[0].end[0], 1.0f + c.along->second);
            EXPECT_EQ(t.drawn().arrows[0].srgba, t.settings().joint_color);
        }
        world.despawn(e);
    }
}

}  // namespace
