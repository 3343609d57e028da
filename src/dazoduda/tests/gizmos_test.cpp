// Debug drawings of the simulated worlds, read back from the gizmo buffer:
// contact arrows before and after forces are reported, collider bounds by
// broad-phase pairing, joint arrows, and nothing at all while switched off;
// the tags each world's visuals spawn and move, collider and site shapes,
// camera frusta, and the link-tree broad phase's nodes, volumes and grid.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dazoduda/gizmos.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/asset/reader.hpp"
#include "velor_app/render/components.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"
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

// The box-and-ball scene without an asset server, so the spawn makes no gizmo tags and tests can
// count the drawings of tags they spawn by hand. The accessors dereference without a check:
// model() needs a loaded model, so it must not be called after the simulator has been cleared.
struct GizmoApp {
    dazoduda_test::HeadlessLoop loop{dazoduda_test::loaded(kBoxOnPlane), 1};
    GizmosSettings& settings() { return *loop.app.world().resource_mut<GizmosSettings>(); }
    const render_toolkit::Gizmos& drawn() { return *loop.app.world().resource<render_toolkit::Gizmos>(); }
    const velorin_core::model::Model& model() { return *loop.sim().model(); }
};

float length(const render_toolkit::Arrow& a) { return korvane_math::norm(a.end - a.start); }

// The two model flags matter as much as the empty buffer: drawing contacts or the link tree
// switches reporting on in the model itself, and that must not happen while no switch asks for it.
// Several frames are run so that a flag set late would show too.
TEST(Gizmos, AllSwitchesOffDrawNothingAndSwitchNoReportOn) {
    GizmoApp t;
    for (int frame = 0; frame < 3; ++frame) t.loop.app.update();
    EXPECT_TRUE(t.drawn().arrows.empty());
    EXPECT_TRUE(t.drawn().cuboids.empty());
    EXPECT_TRUE(t.drawn().spheres.empty());
    EXPECT_FALSE(t.model().get<velorin_collision::low::model::ContactModel>().contact_forces);
    EXPECT_FALSE(t.model().get<velorin_broadphase::impls::model::BroadPhaseModel>().report_flags.pairs);
}

// Within a frame, drawing comes before the step, so everything lags by one. Frame 1 only creates
// contacts. Frame 2 draws them without forces, at unit length, and switches force reporting on, so
// its own step is the first to report forces. Frame 3 draws those, scaled by 0.1.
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
    // Copied, not referenced: the next update also steps the simulation and renews the report,
    // while the arrows it draws belong to the forces held now.
    const std::vector<Vec3> forces = report.forces->force;
    t.loop.app.update();
    ASSERT_EQ(t.drawn().arrows.size(), forces.size());
    for (size_t i = 0; i < forces.size(); ++i) {
        const Vec3 d = t.drawn().arrows[i].end - t.drawn().arrows[i].start;
        // Each component is scaled alone, so direction is checked along with length: a force of
        // (0, 0, 5) must give an arrow of (0, 0, 0.5).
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
    // The second update is the one that counts, because drawing precedes the step and the first
    // update has no broad-phase result of an earlier step to draw.
    t.loop.app.update();
    ASSERT_EQ(t.drawn().cuboids.size(), 2u) << "the plane has no bound";
    // The order of the cuboids is not relied on. The box sits at x = 0 and the ball at x = 3, so a
    // centre below 1 picks out the box whichever comes first.
    const auto box = t.drawn().cuboids[0].center[0] < 1.0f ? t.drawn().cuboids[0] : t.drawn().cuboids[1];
    const auto ball = t.drawn().cuboids[0].center[0] < 1.0f ? t.drawn().cuboids[1] : t.drawn().cuboids[0];
    EXPECT_EQ(box.srgba, dazoduda::gizmos::kYellow);
    EXPECT_EQ(ball.srgba, dazoduda::gizmos::kGreen);
    // The wide tolerance leaves room for a margin around the ball's radius of 0.1: any half extent
    // from 0.05 to 0.15 passes.
    EXPECT_NEAR(ball.half_extents[0], 0.1f, 0.05f);
}

TEST(Gizmos, AxesNeedAModelAndTheInitialBoundIsASphere) {
    GizmoApp t;
    t.settings().draw_axes = true;
    t.settings().draw_init_bound = true;
    t.loop.app.update();
    ASSERT_EQ(t.drawn().arrows.size(), 3u);
    // Index 2 is the z axis. All of it is lifted by 0.001, so its tip is at 1.001 and the arrow is
    // still one unit long.
    EXPECT_EQ(t.drawn().arrows[2].start, (Vec3{{0.0f, 0.0f, 0.001f}}));
    EXPECT_EQ(t.drawn().arrows[2].end, (Vec3{{0.0f, 0.0f, 1.001f}}));
    ASSERT_EQ(t.drawn().spheres.size(), 1u);
    EXPECT_EQ(t.drawn().spheres[0].srgba, dazoduda::gizmos::kGreen);
    // Only the simulator is emptied. The app and both switches stay as they were, so an empty
    // buffer shows that drawing stops for want of a model.
    t.loop.sim().clear();
    t.loop.app.update();
    EXPECT_TRUE(t.drawn().arrows.empty()) << "no model: not even the axes";
}

// Velocity arrows are drawn at twice the speed, so 2 m/s gives a length of 4. The test writes the
// joint velocity directly, derives the link velocities from it and then keeps the simulation from
// stepping, so the arrow shows exactly the value written.
TEST(Gizmos, ALinkAt2MetresASecondDrawsAFourUnitVelocityArrow) {
    GizmoApp t;
    t.settings().draw_velocity = true;
    t.settings().draw_hierarchy = true;
    // The ball (second free body, 7 coordinates each) moves along x at 2 m/s, not turning.
    auto& dof = t.loop.sim().instances_mut()[0].data.get_mut<velorin_core::data::kinematics::DofKinematics>();
    std::fill(dof.vel.begin(), dof.vel.end(), 0.0f);
    // A free body has seven position coordinates but only six velocities, three linear and then
    // three angular. The box takes 0 to 5, so index 6 is the ball's linear velocity along x.
    dof.vel[6] = 2.0f;
    // The joint velocities alone do not reach the links. Without this pass the links would keep
    // their earlier velocities, and since the editor state below stops stepping, no later step
    // would bring them up to date.
    t.loop.sim().forward_kinematics();
    velorin_core::model::Model& model = *t.loop.sim().model_mut();
    model.get_mut<velorin_core::model::Options>().gravity = Vec3::zero();
    t.loop.with_editor(korvane_editor::PlayState::Editor, true);  // hold the state still
    t.loop.app.update();
    const auto& arrows = t.drawn().arrows;
    // Colour separates the velocity arrows from the green hierarchy arrows in the same list.
    // Lengths are kept in drawing order, and the checks below count on that being link order: the
    // box first, then the ball.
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

// Tags are spawned by hand, one per case, so each arrow seen comes from the case at hand. The
// scene's own bodies hang on free joints and add none.
TEST(Gizmos, JointArrowsBySlideRangeAndKind) {
    GizmoApp t;
    t.settings().draw_joints = true;
    velor_app::World& world = t.loop.app.world();
    using Tag = dazoduda::gizmos::JointGizmosTag;
    // Placed at x = 1 rather than at the origin, so that an arrow drawn without regard to the
    // tag's transform would fail the checks.
    const render_toolkit::Transform at{Vec3{{1.0f, 0.0f, 0.0f}}, korvane_math::Quat::identity(), Vec3{{1, 1, 1}}};
    // A limited slide is drawn over its range, with the lower end cut off at -10: a range of -20
    // to 3 runs from -10 to 3, which is -9 to 4 in the world. An open slide ignores its range and,
    // like a hinge, gets one unit along the axis. A ball joint has no single axis to draw.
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
        // Removed before the next round, since the buffer is refilled on every update from the
        // tags that exist then, and the next case expects exactly one arrow or none.
        world.despawn(e);
    }
}

}  // namespace

namespace {

using dazoduda::gizmos::ColliderGizmosTag;
using dazoduda::gizmos::SiteGizmosTag;
using korvane_math::Quat;
using ShapeType = korvane_scene_descriptor::multibody::geom::ShapeType;

// Two link-tree levels below the world (hinge chain), two static boxes on the
// world for the root grid, a capsule site on the tip and an ellipsoid.
constexpr std::string_view kChain = R"(<mujoco><option timestep="0.005" gravity="0 0 0"/><worldbody>
    <geom name="left" type="box" pos="-1 0 0.1" size="0.1 0.1 0.1"/>
    <geom name="right" type="box" pos="1 0 0.1" size="0.1 0.1 0.1"/>
    <body name="upper" pos="0 0 2"><joint name="shoulder" type="hinge" axis="0 1 0" pos="0 0 0.5"/>
      <geom type="ellipsoid" size="0.1 0.2 0.3"/>
      <body name="lower" pos="0 0 -1"><joint name="elbow" type="slide" axis="0 0 1" range="-20 3"/>
        <geom type="sphere" size="0.1"/><site name="tip" type="capsule" size="0.02 0.05" rgba="0 0 1 1"/></body>
    </body></worldbody></mujoco>)";

// The core group with an asset server, so that spawns make their visuals
// and gizmo tags, over two worlds 3 m apart.
struct VisualGizmoApp {
    velor_app::App app{false};
    // The order counts: the time resource must exist before its delta is set, and the asset plugin
    // must be there before the scene is spawned, or no visuals and tags are made. The scene comes
    // after the plugin group, whose loading command and simulator it uses.
    explicit VisualGizmoApp(velorin_core::model::Model model = dazoduda_test::loaded(kChain)) {
        using namespace std::chrono_literals;
        app.add_plugin(std::make_unique<velor_app::TimePlugin>());
        // A fixed delta takes the wall clock out of the tests. With the 5 ms timestep of the chain
        // scene, each update covers two steps, and ten updates cover 0.1 s.
        app.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
        app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(
            std::make_shared<velor_app::asset::MemoryReader>(), false));
        dazoduda::plugins::MultibodyPlugins group;
        group.headless = true;
        group.add_to(app);
        dazoduda::io::SceneLoadingSettings settings;
        settings.instances.resize(2);
        settings.instances[1].offset = {3.0f, 0.0f, 0.0f};
        // A failure here is recorded but does not stop the constructor, since GoogleTest's fatal
        // assertions cannot be used in one. The counts checked by the tests then fail as well.
        EXPECT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), std::move(model), settings));
        dazoduda_test::lift_tick_budgets(app.world());
    }
    GizmosSettings& settings() { return *app.world().resource_mut<GizmosSettings>(); }
    const render_toolkit::Gizmos& drawn() { return *app.world().resource<render_toolkit::Gizmos>(); }
    template <class Tag>
    std::vector<velor_app::Entity> tagged() {
        return app.world().with<Tag>();
    }
    const render_toolkit::Transform& at(velor_app::Entity e) { return *app.world().get<render_toolkit::Transform>(e); }
};

::testing::AssertionResult near(const Vec3& got, const Vec3& want, float tolerance = 1e-5f) {
    for (int k = 0; k < 3; ++k) {
        // Written as a negated "within tolerance" so that NaN fails: every comparison with NaN is
        // false, and a plain "greater than tolerance" would let it pass.
        if (!(std::fabs(got[k] - want[k]) <= tolerance)) {
            return ::testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") vs ("
                                                 << want[0] << ", " << want[1] << ", " << want[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Each world gets a collider tag per geometry, a joint tag per joint and a
// site tag per site at what it follows, moved with the simulated world.
TEST(GizmoTags, EachWorldGetsItsTagsAtTheirFramesAndTheyFollowTheSimulation) {
    VisualGizmoApp t;
    velor_app::World& world = t.app.world();
    // The chain scene has two boxes, an ellipsoid and a sphere, so 4 x 2 = 8 collider tags. Its
    // two joints make four tags and its one site two.
    ASSERT_EQ(t.tagged<ColliderGizmosTag>().size(), 8u) << "four geometries in each of two worlds";
    ASSERT_EQ(t.tagged<dazoduda::gizmos::JointGizmosTag>().size(), 4u);
    ASSERT_EQ(t.tagged<SiteGizmosTag>().size(), 2u);
    const float shift = 3.0f;
    for (const velor_app::Entity e : t.tagged<ColliderGizmosTag>()) {
        const auto& tag = *world.get<ColliderGizmosTag>(e);
        EXPECT_EQ(tag.collider_count, 1u);
        const bool second = t.at(e).translation[0] > 1.5f + (tag.geometry.shape == ShapeType::Box ? 1.0f : 0.0f);
        SCOPED_TRACE(int(tag.geometry.shape));
        if (tag.geometry.shape == ShapeType::Box) {
            EXPECT_EQ(tag.class_code, 0) << "on the world: static";
        } else {
            EXPECT_EQ(tag.class_code, 1) << "on a moving link";
        }
        if (tag.geometry.shape == ShapeType::Sphere) {
            // The upper body is at z = 2 and the lower one hangs 1 below it, so the sphere's
            // centre starts at z = 1.
            EXPECT_TRUE(near(t.at(e).translation, Vec3{{second ? shift : 0.0f, 0.0f, 1.0f}}));
        }
    }
    for (const velor_app::Entity e : t.tagged<dazoduda::gizmos::JointGizmosTag>()) {
        const auto& tag = *world.get<dazoduda::gizmos::JointGizmosTag>(e);
        // Both joints of a world lie on the line x = 0, or x = 3 in the shifted world, so the
        // midpoint 1.5 tells which world a tag belongs to.
        const float x = t.at(e).translation[0] > 1.5f ? shift : 0.0f;
        if (*tag.name == "shoulder") {
            EXPECT_EQ(tag.kind, dazoduda::gizmos::JointGizmosTag::Revolute);
            EXPECT_TRUE(near(tag.axis, Vec3::unit(1)));
            // The body's origin at z = 2 plus the joint's own offset of 0.5 gives 2.5. A tag
            // placed at the body's frame instead would be found at 2.
            EXPECT_TRUE(near(t.at(e).translation, Vec3{{x, 0.0f, 2.5f}})) << "at the anchor";
        } else {
            EXPECT_EQ(tag.kind, dazoduda::gizmos::JointGizmosTag::Slide);
            EXPECT_TRUE(tag.limited);
            EXPECT_EQ(tag.range, (std::array<float, 2>{-20.0f, 3.0f}));
        }
    }
    for (const velor_app::Entity e : t.tagged<SiteGizmosTag>()) {
        const auto& tag = *world.get<SiteGizmosTag>(e);
        EXPECT_EQ(tag.shape, SiteGizmosTag::Capsule);
        EXPECT_EQ(tag.color, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
        // Turned so that the capsule's local +y is the site's z axis.
        EXPECT_TRUE(near(t.at(e).rotation.rotation_matrix() * Vec3::unit(1), Vec3::unit(2)));
    }
    // The shoulder swings the chain: the tip's sphere tag moves with world 0.
    auto& dof = t.app.world().resource_mut<velorin::simulator::Velorin>()->instances_mut()[0].data.get_mut<
        velorin_core::data::kinematics::DofKinematics>();
    // Index 0 is the shoulder, the first joint of the chain, and only instance 0 is touched.
    // Gravity is zero, so the other world has nothing to set it moving and serves as the control.
    dof.vel[0] = 1.0f;
    for (int frame = 0; frame < 10; ++frame) t.app.update();
    for (const velor_app::Entity e : t.tagged<ColliderGizmosTag>()) {
        const auto& tag = *world.get<ColliderGizmosTag>(e);
        if (tag.geometry.shape != ShapeType::Sphere) continue;
        if (t.at(e).translation[0] > 1.5f) {
            EXPECT_TRUE(near(t.at(e).translation, Vec3{{shift, 0.0f, 1.0f}})) << "world 1 did not move";
        } else {
            // The sphere hangs 1.5 below the shoulder anchor. At 1 rad/s for 0.1 s the chain turns
            // by about 0.1 rad, which moves the sphere about 0.15 sideways, well clear of the 0.05
            // asked for.
            EXPECT_GT(std::fabs(t.at(e).translation[0]), 0.05f) << "world 0's tip swung";
        }
    }
}

// The collider drawings by shape and body class, each switch on its own.
TEST(GizmoDrawing, CollidersAreDrawnAsTheirShapesInTheirClassColour) {
    GizmoApp t;
    velor_app::World& world = t.loop.app.world();
    // The scale of 2 is there to be ignored: the sizes checked further down are those of the tag
    // itself, so a capsule radius of 0.1 must not come out as 0.2.
    const render_toolkit::Transform at{Vec3{{1.0f, 2.0f, 3.0f}}, Quat::identity(), Vec3{{2, 2, 2}}};
    const auto tag = [](ShapeType shape, uint8_t code) {
        ColliderGizmosTag out;
        out.geometry.shape = shape;
        out.geometry.size = {0.1f, 0.2f, 0.3f};
        if (shape == ShapeType::Mesh) out.geometry.mesh = "nowhere";
        out.class_code = code;
        return out;
    };
    // Arrows and grids share one slot because a plane draws one of each, which makes the 2 in the
    // table. Every slot is compared, so a shape that also draws something of another kind fails.
    const auto counts = [&] {
        const auto& d = t.drawn();
        return std::array<size_t, 7>{d.spheres.size(), d.capsules.size(), d.cylinders.size(), d.cuboids.size(),
                                     d.ellipses.size(), d.arrows.size() + d.grids.size(), d.lines.size()};
    };
    const struct {
        ShapeType shape;
        std::array<size_t, 7> drawn;  // spheres, capsules, cylinders, cuboids, ellipses, arrows + grids, lines
    } shapes[] = {
        {ShapeType::Sphere, {1, 0, 0, 0, 0, 0, 0}},   {ShapeType::Capsule, {0, 1, 0, 0, 0, 0, 0}},
        {ShapeType::Cylinder, {0, 0, 1, 0, 0, 0, 0}}, {ShapeType::Box, {0, 0, 0, 1, 0, 0, 0}},
        {ShapeType::Ellipsoid, {0, 0, 0, 0, 3, 0, 0}}, {ShapeType::Plane, {0, 0, 0, 0, 0, 2, 0}},
        {ShapeType::InfinitePlane, {0, 0, 0, 0, 0, 2, 0}}, {ShapeType::HField, {0, 0, 0, 0, 0, 0, 0}},
        {ShapeType::Mesh, {0, 0, 0, 0, 0, 0, 0}},  // the model holds no such mesh
    };
    // Must be in place before the first mesh tag is drawn, because the message is logged only once
    // and would otherwise be missed.
    velor_log_test::LogCapture log{"dazoduda::gizmos"};
    for (const auto& c : shapes) {
        SCOPED_TRACE(int(c.shape));
        // Both tags are at the same place with the same shape and differ only in class code: 1
        // answers to the dynamic switch and 2 to the static one. That is why the count doubles
        // when the second switch goes on.
        const velor_app::Entity dynamic = world.spawn_with(at, tag(c.shape, 1));
        const velor_app::Entity fixed = world.spawn_with(at, tag(c.shape, 2));
        t.loop.app.update();
        EXPECT_EQ(counts(), (std::array<size_t, 7>{})) << "both switches off";
        t.settings().draw_dynamic_colliders = true;
        t.loop.app.update();
        EXPECT_EQ(counts(), c.drawn) << "the dynamic one only";
        t.settings().draw_static_colliders = true;
        t.loop.app.update();
        std::array<size_t, 7> twice = c.drawn;
        for (auto& n : twice) n *= 2;
        EXPECT_EQ(counts(), twice);
        // Back to both off, since the next shape's first check expects an empty buffer from newly
        // spawned tags.
        t.settings().draw_dynamic_colliders = t.settings().draw_static_colliders = false;
        world.despawn(dynamic);
        world.despawn(fixed);
    }
    const auto messages = log.messages();
    // The missing mesh is met three times in the loop, by one tag in the second update and by two
    // in the third. One message shows that the warning is not repeated for each frame or each tag.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "skipping gizmo mesh nowhere: not found"), 1) << "once";
    // Sizes, colours and the plane's grid across local +y.
    t.settings().draw_dynamic_colliders = t.settings().draw_static_colliders = true;
    world.spawn_with(at, tag(ShapeType::Capsule, 1));
    world.spawn_with(at, tag(ShapeType::Plane, 0));
    world.spawn_with(at, tag(ShapeType::Ellipsoid, 1));
    t.loop.app.update();
    const auto& d = t.drawn();
    ASSERT_EQ(d.capsules.size(), 1u);
    EXPECT_FLOAT_EQ(d.capsules[0].radius, 0.1f);
    EXPECT_FLOAT_EQ(d.capsules[0].half_length, 0.2f);
    EXPECT_EQ(d.capsules[0].segments, 5u);
    EXPECT_EQ(d.capsules[0].srgba, (std::array<float, 4>{0.0f, 0.5019608f, 0.0f, 1.0f}));
    ASSERT_EQ(d.arrows.size(), 1u);
    EXPECT_TRUE(near(d.arrows[0].end - d.arrows[0].start, Vec3::unit(1))) << "of unit length along +y, unscaled";
    EXPECT_EQ(d.arrows[0].srgba, (std::array<float, 4>{0.991f, 0.199f, 0.292f, 1.0f}));
    ASSERT_EQ(d.grids.size(), 1u);
    // A grid lies in its local x-y plane, so its normal is local z. Turning that onto +y lays the
    // grid across the arrow, which is the plane's normal.
    EXPECT_TRUE(near(d.grids[0].rotation.rotation_matrix() * Vec3::unit(2), Vec3::unit(1))) << "its normal is +y";
    EXPECT_EQ(d.grids[0].cells, (std::array<uint32_t, 2>{3, 3}));
    ASSERT_EQ(d.ellipses.size(), 3u);
    // One ellipse per coordinate plane, from the sizes (0.1, 0.2, 0.3): x by y, x by z and z by y.
    // The last has z first because its turn about y carries the ellipse's local x onto the z axis.
    EXPECT_EQ(d.ellipses[0].half_size, (std::array<float, 2>{0.1f, 0.2f}));
    EXPECT_EQ(d.ellipses[1].half_size, (std::array<float, 2>{0.1f, 0.3f}));
    EXPECT_EQ(d.ellipses[2].half_size, (std::array<float, 2>{0.3f, 0.2f}));
    EXPECT_TRUE(near(d.ellipses[1].rotation.rotation_matrix() * Vec3::unit(1), Vec3::unit(2))) << "turned about x";
    EXPECT_TRUE(near(d.ellipses[2].rotation.rotation_matrix() * Vec3::unit(0), -1.0f * Vec3::unit(2))) << "about y";
}

TEST(GizmoDrawing, SitesAreDrawnAsTheirShapesInTheirColour) {
    GizmoApp t;
    velor_app::World& world = t.loop.app.world();
    const render_toolkit::Transform at{Vec3{{1.0f, 0.0f, 0.0f}}};
    const std::array<float, 4> blue{0.0f, 0.0f, 1.0f, 0.5f};
    // Codes 0 to 3 each have a shape of their own. Code 7 has none and must fall back to a cuboid
    // rather than vanish, which is why two cuboids are expected below.
    for (uint8_t shape : {0, 1, 2, 3, 7}) {
        world.spawn_with(at, SiteGizmosTag{std::nullopt, blue, {0.1f, 0.2f, 0.3f}, shape});
    }
    t.loop.app.update();
    EXPECT_TRUE(t.drawn().spheres.empty()) << "switched off";
    t.settings().draw_sites = true;
    t.loop.app.update();
    const auto& d = t.drawn();
    ASSERT_EQ(d.spheres.size(), 1u);
    // The first size is the radius and the second the half length or half height. Only the cuboid
    // uses all three.
    EXPECT_FLOAT_EQ(d.spheres[0].radius, 0.1f);
    ASSERT_EQ(d.capsules.size(), 1u);
    EXPECT_FLOAT_EQ(d.capsules[0].half_length, 0.2f);
    ASSERT_EQ(d.cylinders.size(), 1u);
    EXPECT_FLOAT_EQ(d.cylinders[0].half_height, 0.2f);
    ASSERT_EQ(d.cuboids.size(), 2u) << "a box, and any other shape code";
    EXPECT_EQ(d.cuboids[0].half_extents, (Vec3{{0.1f, 0.2f, 0.3f}}));
    EXPECT_EQ(d.cuboids[1].srgba, blue);
}

// Twelve edges from the near to the drawn far plane, placed by the camera's
// whole transform; the system camera draws none.
TEST(GizmoDrawing, CameraFrustaSpanNearToTheScaledFarPlane) {
    GizmoApp t;
    velor_app::World& world = t.loop.app.world();
    // A vertical field of view of 90 degrees, an aspect of 2, and near and far planes at 1 and
    // 101. The half height then equals the depth and the half width is twice that, so every corner
    // can be worked out by hand.
    const render_toolkit::Projection projection{render_toolkit::PerspectiveProjection{1.5707964f, 2.0f, 1.0f, 101.0f}};
    world.spawn_with(velor_app::render::Camera3d{}, render_toolkit::Camera{},
                     render_toolkit::Transform{Vec3{{0.0f, 5.0f, 0.0f}}, Quat::identity(), Vec3{{1, 1, 2}}},
                     projection);
    // The scene's own system camera is replaced by one with the same projection as the camera
    // under test. If system cameras were drawn, there would be 24 lines instead of 12.
    for (const velor_app::Entity e : world.with<render_toolkit::render_utils::SystemCamera>()) world.despawn(e);
    world.spawn_with(velor_app::render::Camera3d{}, render_toolkit::Camera{}, render_toolkit::Transform{}, projection,
                     render_toolkit::render_utils::SystemCamera{});
    t.loop.app.update();
    EXPECT_TRUE(t.drawn().lines.empty());
    t.settings().draw_camera_frustums = true;
    t.loop.app.update();
    const auto& lines = t.drawn().lines;
    ASSERT_EQ(lines.size(), 12u);
    // Near corners at depth 1: half height tan 45° = 1, half width 2; z scaled by 2.
    EXPECT_TRUE(near(lines[0].start, Vec3{{-2.0f, 4.0f, -2.0f}}));
    EXPECT_TRUE(near(lines[0].end, Vec3{{2.0f, 4.0f, -2.0f}}));
    // Far plane at 1 + 1% of 100 = 2: corner 4 at (-4, -2, -2), z scaled.
    EXPECT_TRUE(near(lines[4].start, Vec3{{-4.0f, 3.0f, -4.0f}}));
    EXPECT_EQ(lines[0].srgba, t.settings().frustum_color);
    t.settings().frustum_scale = 100.0f;
    t.loop.app.update();
    // At 100% the depth is 1 + 100 = 101, so the corner is (-202, -101, -101) before placement.
    // Scaling z by 2 and lifting y by 5 gives (-202, -96, -202). The tolerance is wider because
    // neighbouring floats near 202 are already about 0.000015 apart, more than the default allows.
    EXPECT_TRUE(near(t.drawn().lines[4].start, Vec3{{-202.0f, -96.0f, -202.0f}}, 1e-3f)) << "the whole far plane";
}

// The link tree's node bounds by depth, the nodes' own volumes and the root
// grid's lines, after the step that follows the switch.
TEST(GizmoDrawing, LinkTreeNodesAreColouredByDepthBesideTheirVolumesAndTheGrid) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(kChain));
    auto& settings = *loop.app.world().resource_mut<GizmosSettings>();
    const auto& drawn = *loop.app.world().resource<render_toolkit::Gizmos>();
    settings.draw_bvh = true;
    // This update only switches the pair report on and lets its step fill in the tree. The nodes
    // can be drawn from the next update on.
    loop.app.update();
    EXPECT_TRUE(loop.sim().model()->get<velorin_broadphase::impls::model::BroadPhaseModel>().report_flags.pairs);
    loop.app.update();
    std::vector<std::array<float, 4>> colours;
    for (const auto& c : drawn.cuboids) colours.push_back(c.srgba);
    // Asks for exactly one match, so two nodes sharing a depth colour fail as surely as a missing
    // one. Each level moves 0.2 from red to green: depth 2 is 1 - 0.4 = 0.6 red and 0.4 green.
    const auto has = [&](const std::array<float, 4>& c) {
        return std::count(colours.begin(), colours.end(), c) == 1;
    };
    EXPECT_EQ(colours.size(), 3u) << "the world and the two links";
    EXPECT_TRUE(has({1.0f, 0.0f, 0.0f, 1.0f})) << "the root";
    EXPECT_TRUE(has({0.8f, 0.2f, 0.0f, 1.0f})) << "depth 1";
    EXPECT_TRUE(has({0.6f, 0.4f, 0.0f, 1.0f})) << "depth 2";
    settings.draw_bvh = false;
    settings.draw_bounding_volumes = true;
    settings.draw_bp_grid = true;
    // One update is enough here, because reporting has been on since the first and the previous
    // step left a tree and a grid to draw.
    loop.app.update();
    ASSERT_EQ(drawn.cuboids.size(), 3u) << "each node holds colliders of its own";
    for (const auto& c : drawn.cuboids) EXPECT_EQ(c.srgba, settings.bounding_volume_color);
    ASSERT_GE(drawn.lines.size(), 4u);
    size_t in_plane = 0;
    for (const auto& l : drawn.lines) {
        EXPECT_EQ(l.srgba, dazoduda::gizmos::kRed);
        // The comparison adds one for each line with both ends at exactly y = 0. Matching the
        // total afterwards shows that no line leaves the x-z plane.
        in_plane += l.start[1] == 0.0f && l.end[1] == 0.0f;  // the boxes lie along x: the x-z plane
    }
    EXPECT_EQ(in_plane, drawn.lines.size());
}

// A unit cube mesh off its origin (0 to 1 on each axis) on a body at
// (0, 0, 2): its canonical triangles, or its runtime hull's faces moved by
// the mesh's placement, as line strips on the cube's surface, in world 1 too.
TEST(GizmoDrawing, AMeshColliderIsItsTrianglesOrItsConvexHull) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "dazoduda_gizmo_mesh";
    std::filesystem::create_directories(dir);
    {
        // The surrounding block closes this stream, and with it flushes the file, before the
        // loader reads it.
        std::ofstream obj(dir / "cube.obj");
        for (int v = 0; v < 8; ++v) {
            // The bits of v give the corner: v = 5 is binary 101, so x = 1, y = 0, z = 1. OBJ
            // counts vertices from 1, so the faces below call this one 6.
            obj << "v " << (v & 1) << " " << (v & 2 ? 1 : 0) << " " << (v & 4 ? 1 : 0) << "\n";
        }
        const int faces[12][3] = {{1, 3, 4}, {1, 4, 2}, {5, 6, 8}, {5, 8, 7}, {1, 2, 6}, {1, 6, 5},
                                  {3, 7, 8}, {3, 8, 4}, {1, 5, 7}, {1, 7, 3}, {2, 4, 8}, {2, 8, 6}};
        for (const auto& f : faces) obj << "f " << f[0] << " " << f[1] << " " << f[2] << "\n";
        std::ofstream(dir / "scene.xml") << R"(<mujoco><option gravity="0 0 0"/>
            <asset><mesh name="cube" file="cube.obj"/></asset><worldbody>
            <body name="b" pos="0 0 2"><freejoint/><geom type="mesh" mesh="cube"/></body></worldbody></mujoco>)";
    }
    auto model = velorin::loader::SceneLoaderFromFile{dir / "scene.xml"}.try_load();
    ASSERT_TRUE(model) << common_compiler::error::display(model.error());
    VisualGizmoApp t(std::move(*model));
    t.settings().draw_dynamic_colliders = true;
    const auto on_cube = [](const Vec3& p) {
        // The cube's centre is (0.5, 0.5, 2.5), or x = 3.5 in the shifted world. A point is on the
        // surface when its largest offset from the centre is 0.5: (1, 0, 2) gives 0.5 and passes,
        // while the centre itself gives 0 and fails.
        const Vec3 d = p - Vec3{{p[0] > 2.0f ? 3.5f : 0.5f, 0.5f, 2.5f}};
        const float m = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
        return std::fabs(m - 0.5f) < 1e-4f;
    };
    for (const bool hulls : {false, true}) {
        SCOPED_TRACE(hulls);
        t.settings().draw_convex_hulls = hulls;
        t.app.update();
        const auto& lines = t.drawn().lines;
        if (!hulls) {
            // Twelve triangles have 36 corners, and a single strip through them has 35 segments.
            // No count is asked of the hull, only that something is drawn and that it stays on the
            // cube.
            EXPECT_EQ(lines.size(), 2u * 35u) << "12 triangles' corners in one strip, per world";
        }
        ASSERT_FALSE(lines.empty());
        for (const auto& l : lines) {
            EXPECT_TRUE(on_cube(l.start) && on_cube(l.end));
            EXPECT_EQ(l.srgba, (std::array<float, 4>{0.0f, 0.5019608f, 0.0f, 1.0f}));
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
