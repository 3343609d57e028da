/*
 * Places lights each frame in two separate ways. Tracking lights follow a target: without a body
 * they take the target's position plus an offset and keep their rotation, and with one they move
 * towards a post on that body through follow, then turn to the target with looking_at and slerp.
 * Carried lights instead get their parent's pose combined with a local one. Both systems write
 * Transform components, tracking in the update schedule and carrying in the post-update one.
 */
#include "render_toolkit/light_tracking.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velor_log/log.hpp"

namespace render_toolkit {

using velor_app::Entity;
using velor_app::World;

namespace {

constexpr float kMinAimDistance = 1e-5f;
constexpr float kMinCurrentDistance = 0.001f;
constexpr float kParallelAngle = 1e-6f;
// Above this dot product sin(theta) in slerp is close to zero, so the blend is done linearly and
// renormalised instead.
constexpr float kNlerpDot = 0.9999999f;

const Transform* transform_of(const World& world, Entity entity, std::string_view what) {
    const Transform* t = world.get<Transform>(entity);
    // Light spawning gives bodies and targets transforms; without one the light is skipped.
    if (t == nullptr) velor_log::error("render_toolkit::light_tracking", "{}", fmt::format(fmt::runtime(kTrackedWithoutTransform), what));
    return t;
}

// Moves on an arc around aim: the distance takes its desired value at once and only the angle is
// eased by k. With aim at the origin, current (0, 4, 0), desired (2, 0, 0) and k 0.5, v2 is (0, 2,
// 0), theta is 90 degrees, both weights are 0.707 and the result is (1.41, 1.41, 0), 2 away from
// aim.
Vec3 follow(const Vec3& current, const Vec3& desired, const Vec3& aim, float k) {
    const Vec3 u = desired - aim, v = current - aim;
    const float lu = korvane_math::norm(u), lv = korvane_math::norm(v);
    if (lu < kMinAimDistance || lv < kMinCurrentDistance) return (1.0f - k) * current + k * desired;
    const Vec3 v2 = (lu / lv) * v;
    const float theta = std::acos(std::clamp(korvane_math::dot(u, v2) / (lu * lu), -1.0f, 1.0f));
    // At 0 or 180 degrees the division by sin(theta) breaks down, so only the distance is
    // corrected.
    if (theta < kParallelAngle || std::numbers::pi_v<float> - theta < kParallelAngle) return aim + v2;
    const float s = std::sin(theta);
    return aim + (std::sin((1.0f - k) * theta) / s) * v2 + (std::sin(k * theta) / s) * u;
}

}  // namespace

// The matrix columns are right, up and back, so local -Z points at the goal, with world Z as up.
// For a vertical view the cross product vanishes and the X axis serves as right: from (0, 0, 5) to
// the origin gives the identity.
Quat looking_at(const Vec3& from, const Vec3& to) {
    const Vec3 back = normalized(from - to);
    const Vec3 up{{0.0f, 0.0f, 1.0f}};
    Vec3 right = korvane_math::cross(up, back);
    right = korvane_math::norm(right) > 1e-6f ? normalized(right) : Vec3::unit(0);
    const Vec3 true_up = korvane_math::cross(back, right);
    korvane_math::Mat3 m;
    for (size_t r = 0; r < 3; ++r) {
        m(r, 0) = right[r];
        m(r, 1) = true_up[r];
        m(r, 2) = back[r];
    }
    return normalized(korvane_math::quat_from_rotation(m));
}

Quat slerp(const Quat& a, Quat b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0.0f) {  // the shorter arc
        // A quaternion and its negative are the same rotation, so this changes the path and not
        // the end.
        b = Quat{-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    if (d > kNlerpDot) {
        return normalized(Quat{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)});
    }
    const float theta = std::acos(d), s = std::sin(theta);
    const float wa = std::sin((1.0f - t) * theta) / s, wb = std::sin(t * theta) / s;
    return Quat{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

void update_tracking_light_sys(velor_app::SystemContext& context) {
    World& world = context.world;
    const FrameTime* time = world.resource<FrameTime>();
    const float dt = time ? time->delta_seconds : 0.0f;
    std::vector<Entity> lights = world.with<Track, Transform, DirectionalLightMarker>();
    for (const Entity e : world.with<Track, Transform, SpotLightMarker>()) lights.push_back(e);
    for (const Entity light : lights) {
        Track& track = *world.get_mut<Track>(light);
        const Transform* target = transform_of(world, track.target, "target");
        if (target == nullptr) continue;
        Transform& t = *world.get_mut<Transform>(light);
        if (!track.body) {
            t.translation = target->translation + track.offset;
        } else {
            const Transform* body = transform_of(world, *track.body, "body");
            if (body == nullptr) continue;
            const Vec3 desired = body->translation + rotate(body->rotation, track.offset);
            const Vec3 aim = target->translation;
            if (track.immediate || track.position_speed <= 0.0f) {
                t.translation = desired;
            } else {
                t.translation = follow(t.translation, desired, aim, track.position_speed * dt);
            }
            // Uses the position just written, so the light aims from where it now stands and not
            // from its post.
            const Quat o = looking_at(t.translation, aim);
            t.rotation = track.immediate || track.rotation_speed <= 0.0f ? o : slerp(t.rotation, o, track.rotation_speed * dt);
        }
        // Reached only once the light was placed, so one skipped for a missing transform keeps its
        // pending snap.
        track.immediate = false;
    }
}

void carry_lights_sys(velor_app::SystemContext& context) {
    World& world = context.world;
    for (const Entity light : world.with<Carried, Transform>()) {
        const Carried& carried = *world.get<Carried>(light);
        const Transform* parent = world.get<Transform>(carried.parent);
        if (parent == nullptr) continue;
        Transform& t = *world.get_mut<Transform>(light);
        // The parent's scale is left out, and the pose is rebuilt from the local one, so no error
        // builds up over frames.
        t.translation = parent->translation + rotate(parent->rotation, carried.local.translation);
        t.rotation = normalized(parent->rotation * carried.local.rotation);
    }
}

void LightTrackingPlugin::build(velor_app::App& app) {
    app.world().init_resource<FrameTime>();
    // After the frame's updates, which move the carriers.
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet, "light_tracking::carry_lights_sys",
                   carry_lights_sys);
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "light_tracking::update_tracking_light_sys",
                   update_tracking_light_sys);
}

}  // namespace render_toolkit
