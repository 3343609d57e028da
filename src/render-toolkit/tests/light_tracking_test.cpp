/*
 * Checks how lights with a Track component are placed and turned when the app updates. The shared
 * fixture holds a body, a target and the light tracking plug-in; a test spawns a light, adjusts
 * transforms or the frame time, runs a single update and reads the light's transform back. The
 * expected positions follow from the body's rotation applied to the track's offset. The last test
 * calls slerp directly, without an app.
 */
#include "render_toolkit/light_tracking.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace render_toolkit {
namespace {

using velor_app::Entity;

// Compares component by component; a NaN on either side fails, because no difference to it is
// within the tolerance.
void expect_vec(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

struct TrackingApp {
    velor_app::App app{false};
    Entity body, target;
    TrackingApp() {
        app.add_plugin(std::make_unique<LightTrackingPlugin>());
        // The quarter turn makes offsets in the body's frame differ from world offsets, so a track
        // that forgot the rotation would miss the expected point.
        const Quat quarter = Quat::from_axis_angle(Vec3::unit(2), std::numbers::pi_v<float> / 2.0f);
        body = app.world().spawn_with(Transform{Vec3{{1.0f, 0.0f, 0.0f}}, quarter});
        target = app.world().spawn_with(Transform{Vec3{{0.0f, 0.0f, 0.0f}}});
    }
    // The marker component is what makes an entity a tracked light; one without either marker is
    // left where it is. The start at (0, 0, 5) differs from the desired points in these tests, so
    // a light that never moved is noticed.
    Entity light(Track track, bool spot = false) {
        const Entity e = app.world().spawn_with(Transform{Vec3{{0.0f, 0.0f, 5.0f}}}, std::move(track));
        if (spot) app.world().insert(e, SpotLightMarker{});
        else app.world().insert(e, DirectionalLightMarker{});
        return e;
    }
    const Transform& transform(Entity e) { return *app.world().get<Transform>(e); }
};

TEST(LightTracking, RatesZeroSitAtTheDesiredPositionAndLookAtTheTarget) {
    TrackingApp a;
    const Entity light = a.light(Track{a.body, a.target, Vec3{{2.0f, 0.0f, 3.0f}}, 0.0f, 0.0f, false}, true);
    a.app.world().get_mut<Transform>(a.body)->translation = Vec3{{1.0f, 0.0f, 0.0f}};
    a.app.update();
    // The body's quarter turn about Z takes the offset's x onto y.
    expect_vec(a.transform(light).translation, Vec3{{1.0f, 2.0f, 3.0f}});
    // A light looks along its local -Z, so turning that axis by its rotation gives the world
    // direction, here from (1, 2, 3) to the origin.
    const Vec3 forward = rotate(a.transform(light).rotation, Vec3{{0.0f, 0.0f, -1.0f}});
    expect_vec(forward, normalized(Vec3{{-1.0f, -2.0f, -3.0f}}));
    const Vec3 up = rotate(a.transform(light).rotation, Vec3{{0.0f, 1.0f, 0.0f}});
    EXPECT_GT(up[2], 0.0f);
}

TEST(LightTracking, FollowsAlongASphereAboutTheAimAtItsRate) {
    TrackingApp a;
    // The step is rate times frame time: 1.0 * 0.5 = 0.5.
    a.app.world().insert_resource(FrameTime{0.5f});
    a.app.world().get_mut<Transform>(a.body)->rotation = Quat::identity();
    a.app.world().get_mut<Transform>(a.body)->translation = Vec3::zero();
    const Entity light = a.light(Track{a.body, a.target, Vec3{{4.0f, 0.0f, 0.0f}}, 1.0f, 0.0f, false});
    // Starts at distance 2 on +Y while the desired point is at distance 4 on +X. The result lies
    // at 45 degrees and distance 4, about (2.83, 2.83, 0): the direction is blended, the distance
    // is taken over at once.
    a.app.world().get_mut<Transform>(light)->translation = Vec3{{0.0f, 2.0f, 0.0f}};
    a.app.update();  // k = 0.5: half of the quarter arc, on the radius of the desired point
    expect_vec(a.transform(light).translation, Vec3{{4.0f * std::sqrt(0.5f), 4.0f * std::sqrt(0.5f), 0.0f}});
}

TEST(LightTracking, WithoutBodyFollowsTheTargetAndPointLightsStay) {
    TrackingApp a;
    const Entity light = a.light(Track{std::nullopt, a.target, Vec3{{0.0f, 0.0f, 2.0f}}, 0.0f, 0.0f, true});
    const Quat before = a.transform(light).rotation;
    // Has a track but no light marker. Were it followed, the zero offset would pull it onto the
    // body at (1, 0, 0).
    const Entity point = a.app.world().spawn_with(Transform{Vec3{{9.0f, 9.0f, 9.0f}}},
                                                   Track{a.body, a.target, Vec3::zero(), 0.0f, 0.0f, true});
    a.app.update();
    expect_vec(a.transform(light).translation, Vec3{{0.0f, 0.0f, 2.0f}});
    EXPECT_FLOAT_EQ(a.transform(light).rotation.w, before.w);
    // The immediate flag is used up by the update: set at the spawn, clear afterwards.
    EXPECT_FALSE(a.app.world().get<Track>(light)->immediate);
    expect_vec(a.transform(point).translation, Vec3{{9.0f, 9.0f, 9.0f}});
}

TEST(LightTracking, SlerpTakesTheShorterArc) {
    const Quat a = Quat::identity();
    const Quat b = Quat::from_axis_angle(Vec3::unit(2), 1.0f);
    // A quaternion and its negation stand for the same rotation, but blending towards the negated
    // one without flipping its sign would go the long way round.
    const Quat negated{-b.x, -b.y, -b.z, -b.w};
    const Quat half = slerp(a, negated, 0.5f);
    const Quat expected = Quat::from_axis_angle(Vec3::unit(2), 0.5f);
    // The absolute dot product treats both signs as equal. x and y can be left out because both
    // rotations are about Z.
    EXPECT_NEAR(std::fabs(half.z * expected.z + half.w * expected.w), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace render_toolkit
