/*
 * Solves each primitive's surface equation for the first crossing along the ray and turns it into
 * a distance and normal. Spheres, capsules and cylinders first slide the origin forward by t0,
 * solve relative to the slid point, and add t0 back before comparing with the reach; -t0 therefore
 * stands for the real origin. Capsules and cylinders share one side test and pass in their own
 * ends as callbacks. The sphere quadratics leave out the squared direction length, so they rely on
 * a unit direction. Range checks are mostly written as a negated <=, which makes NaN a miss.
 */
#include "phys_raycast/primitive_raycast.hpp"

#include <cmath>
#include <variant>

#include "korvane_math/minmax.hpp"

namespace phys_raycast {
namespace {

using korvane_math::max_ignore_nan;
using korvane_math::min_ignore_nan;

constexpr float kEpsilon = 1.1920929e-7f;  // float32 machine epsilon, 2^-23
// Compared with a squared length, so a unit direction within about 1e-4 rad of the y axis counts
// as parallel.
constexpr float kParallelAxis = 1e-8f;

Vec3 normalized(const Vec3& v) { return (1.0f / korvane_math::norm(v)) * v; }

// Moves a far origin forward to within the bounding sphere of radius R so
// that the quadratics stay well conditioned; the shift t0 is added back.
struct Shifted {
    float t0;
    Vec3 origin;
};
// Stops R short of the point nearest the shape's centre, and never moves backward. With R = 1 and
// an origin 1e6 above, t0 = 999999 and the slid origin is at y = 1; unshifted, the squared
// distance 1e12 would swallow r * r = 1 in float32.
Shifted start_shift(const Ray& ray, float bounding_radius) {
    const float t0 = std::max(-korvane_math::dot(ray.origin, ray.direction) - bounding_radius, 0.0f);
    return Shifted{t0, ray.point_at(t0)};
}

// Sphere of radius r centred at m relative to the shifted origin.
RayResult end_sphere(const Ray& ray, const Shifted& s, const Vec3& centre, float radius, bool skip_inside,
                     float max_distance) {
    const Vec3 q = s.origin - centre;
    const float b = korvane_math::dot(q, ray.direction);
    const float c = korvane_math::dot(q, q) - radius * radius;
    // Outside and moving away, so both roots lie behind.
    if (b > 0.0f && c > 0.0f) return std::nullopt;
    const float disc = b * b - c;
    if (disc < 0.0f) return std::nullopt;
    const float ts = -b - std::sqrt(disc);
    // The entry lies behind the real origin and the sphere was not left behind, so the ray starts
    // inside.
    if (ts < -s.t0) return inside_hit(ray, skip_inside);
    if (!(s.t0 + ts <= max_distance)) return std::nullopt;
    return RayHit{s.t0 + ts, normalized(q + ts * ray.direction)};
}

// Flat cap y = w of a cylinder.
RayResult cylinder_cap(const phys_geom::Cylinder& cylinder, const Ray& ray, const Shifted& s, float w,
                       float max_distance) {
    const Vec3& o = s.origin;
    const Vec3& d = ray.direction;
    // Beyond the caps and moving away or level. This also stops a level ray before the division by
    // d[1].
    if (std::fabs(o[1]) > cylinder.half_height && d[1] * o[1] >= 0.0f) return std::nullopt;
    const float t = (w - o[1]) / d[1];
    const float x = o[0] + d[0] * t;
    const float z = o[2] + d[2] * t;
    if (!(x * x + z * z <= cylinder.radius * cylinder.radius)) return std::nullopt;
    if (!(s.t0 + t <= max_distance)) return std::nullopt;
    // A descending ray can only enter through the top cap, a rising one through the bottom.
    return RayHit{s.t0 + t, Vec3{{0.0f, d[1] < 0.0f ? 1.0f : -1.0f, 0.0f}}};
}

Vec3 radial_normal(const Vec3& p) {
    const float length = std::sqrt(p[0] * p[0] + p[2] * p[2]);
    return Vec3{{p[0] / length, 0.0f, p[2] / length}};
}

// A body round about y (radius r, side from −h to h): the side decides
// within the slab; end(+1 or −1) answers beyond the top or bottom, and
// along_axis(c) rays parallel to the axis (c is the radial offset quadratic's
// constant term).
template <class End, class AlongAxis>
RayResult round_body(const Ray& ray, const Shifted& s, float h, float r, bool skip_inside, float max_distance,
                     End&& end, AlongAxis&& along_axis) {
    const Vec3& o = s.origin;
    const Vec3& d = ray.direction;
    const float b = o[0] * d[0] + o[2] * d[2];
    const float c = o[0] * o[0] + o[2] * o[2] - r * r;
    // Both bodies lie within the infinite cylinder of radius r, so a ray outside it and moving
    // away misses the ends too.
    if (b > 0.0f && c > 0.0f) return std::nullopt;
    const float a = d[0] * d[0] + d[2] * d[2];
    // Must come before the division by a; the negated form also sends a NaN here.
    if (!(a > kParallelAxis)) return along_axis(c);
    const float disc = b * b - a * c;
    if (disc < 0.0f) return std::nullopt;
    const float tc = (-b - std::sqrt(disc)) / a;
    // An origin already within the infinite cylinder has its side entry behind it, so the height
    // is judged at the origin instead. With h = 1, r = 0.5, origin (0, 0.9, 0) and direction (0.6,
    // -0.8, 0), tc = -0.83 would give y = 1.57 and wrongly pick the top; clamped to 0, y = 0.9 is
    // inside.
    const float tm = std::max(tc, -s.t0);
    const float y = o[1] + d[1] * tm;
    // The ends are tried before the inside answer, since an origin above the top can still be
    // within the infinite cylinder.
    if (y > h) return end(1.0f);
    if (y < -h) return end(-1.0f);
    if (tc < -s.t0) return inside_hit(ray, skip_inside);
    if (!(s.t0 + tc <= max_distance)) return std::nullopt;
    return RayHit{s.t0 + tc, radial_normal(o + tm * d)};
}

}  // namespace

SlabClip clip_to_box(const Ray& ray, const Vec3& min, const Vec3& max) {
    SlabClip clip{};
    float hi[3];
    for (size_t i = 0; i < 3; ++i) {
        const float d = ray.direction[i];
        const float sign = d < 0.0f ? -1.0f : 1.0f;  // -0 counts as positive, as +0 does
        // The floor keeps the inverse finite, avoiding infinity times zero for an origin on a face
        // plane. A parallel ray between the faces gets a huge negative entry and a huge positive
        // exit, so that axis sets no limit; outside them both have one sign and the box is missed.
        const float inverse = sign / std::max(std::fabs(d), 1e-15f);
        const float t_near = inverse * (min[i] - ray.origin[i]);
        const float t_far = inverse * (max[i] - ray.origin[i]);
        clip.lo[i] = min_ignore_nan(t_near, t_far);
        hi[i] = max_ignore_nan(t_near, t_far);
    }
    clip.t_exit = min_ignore_nan(min_ignore_nan(hi[0], hi[1]), hi[2]);
    clip.t_enter = max_ignore_nan(max_ignore_nan(clip.lo[0], clip.lo[1]), clip.lo[2]);
    return clip;
}

RayResult raycast(const phys_geom::InfinitePlane&, const Ray& ray, bool skip_inside, float max_distance) {
    const float h = ray.origin[1];
    const float v = ray.direction[1];
    // An origin on the plane counts as a hit facing up whatever the direction, even for a ray
    // lying in the plane.
    if (!skip_inside && std::fabs(h) <= kEpsilon) return RayHit{0.0f, Vec3::unit(1)};
    if (std::fabs(v) < kEpsilon) return std::nullopt;
    const float t = -h / v;
    if (!(t > 0.0f && t <= max_distance)) return std::nullopt;
    if (h > 0.0f) return RayHit{t, Vec3::unit(1)};
    if (skip_inside) return std::nullopt;
    // From below, the true distance to the surface is reported rather than 0, unlike the closed
    // solids.
    return RayHit{t, -Vec3::unit(1)};
}

RayResult raycast(const phys_geom::Cuboid& cuboid, const Ray& ray, bool skip_inside, float max_distance) {
    const SlabClip clip = clip_to_box(ray, -cuboid.half_extents, cuboid.half_extents);
    // Capping the exit folds the reach into the overlap test: entry at 4 with a reach of 3.5
    // fails, with a reach of 4 passes.
    const float t_exit = min_ignore_nan(clip.t_exit, max_distance);
    if (t_exit < std::max(clip.t_enter, 0.0f)) return std::nullopt;
    if (clip.t_enter > 0.0f) {
        // The entry parameter comes from one of the lo values, so exact comparison finds its axis.
        // Ties go to the lower axis, and z is the fallback.
        size_t axis = 0;
        while (axis < 2 && clip.lo[axis] != clip.t_enter) ++axis;
        Vec3 normal = Vec3::unit(axis);
        if (ray.direction[axis] > 0.0f) normal = -normal;
        return RayHit{clip.t_enter, normal};
    }
    return inside_hit(ray, skip_inside);
}

RayResult raycast(const phys_geom::Sphere& sphere, const Ray& ray, bool skip_inside, float max_distance) {
    const Shifted s = start_shift(ray, sphere.radius);
    const float b = korvane_math::dot(s.origin, ray.direction);
    const float c = korvane_math::dot(s.origin, s.origin) - sphere.radius * sphere.radius;
    if (b > 0.0f && c > 0.0f) return std::nullopt;
    const float disc = b * b - c;
    if (disc < 0.0f) return std::nullopt;
    // For radius 1 and a ray from y = 5 straight down: t0 = 4, b = -1, c = 0, so t1 = 0 and the
    // distance is 4.
    const float t1 = -b - std::sqrt(disc);
    if (t1 < -s.t0) return inside_hit(ray, skip_inside);
    const float t = s.t0 + t1;
    if (!(t <= max_distance)) return std::nullopt;  // NaN input gives no hit
    return RayHit{t, normalized(ray.point_at(t))};
}

RayResult raycast(const phys_geom::Capsule& capsule, const Ray& ray, bool skip_inside, float max_distance) {
    const float h = capsule.half_height;
    const float r = capsule.radius;
    const Shifted s = start_shift(ray, h + r);
    auto end = [&](float side) {
        return end_sphere(ray, s, Vec3{{0.0f, side * h, 0.0f}}, r, skip_inside, max_distance);
    };
    auto along_axis = [&](float c) {
        const float y = s.origin[1];
        // Between the end centres the side alone decides; nearer the tips the end sphere must say
        // whether the origin is inside.
        if (c < 0.0f && h > 0.0f && -h < y && y < h) return inside_hit(ray, skip_inside);
        return end(y > 0.0f ? 1.0f : -1.0f);
    };
    return round_body(ray, s, h, r, skip_inside, max_distance, end, along_axis);
}

RayResult raycast(const phys_geom::Cylinder& cylinder, const Ray& ray, bool skip_inside, float max_distance) {
    const float h = cylinder.half_height;
    const Shifted s = start_shift(ray, h + cylinder.radius);
    auto end = [&](float side) { return cylinder_cap(cylinder, ray, s, side * h, max_distance); };
    auto along_axis = [&](float c) {
        const float y = s.origin[1];
        if (c < 0.0f && -h < y && y < h) return inside_hit(ray, skip_inside);
        // Chosen by direction, where the capsule goes by position: a rising ray enters at the
        // bottom. One already past the body is turned away by the cap test.
        return end(ray.direction[1] > 0.0f ? -1.0f : 1.0f);
    };
    return round_body(ray, s, h, cylinder.radius, skip_inside, max_distance, end, along_axis);
}

RayResult raycast(const phys_geom::Ellipsoid& ellipsoid, const Ray& ray, bool skip_inside, float max_distance) {
    const Vec3& axes = ellipsoid.semi_axes;
    // Dividing by the semi-axes turns the ellipsoid into the unit sphere and leaves t unchanged,
    // so distances need no scaling back. The direction is no longer unit, hence the full quadratic
    // with a.
    const Vec3 o{{ray.origin[0] / axes[0], ray.origin[1] / axes[1], ray.origin[2] / axes[2]}};
    const Vec3 d{{ray.direction[0] / axes[0], ray.direction[1] / axes[1], ray.direction[2] / axes[2]}};
    const float a = korvane_math::dot(d, d);
    const float b = korvane_math::dot(o, d);
    const float c = korvane_math::dot(o, o) - 1.0f;
    const float disc = 4.0f * b * b - 4.0f * a * c;
    if (disc < 0.0f) return std::nullopt;
    const float root = std::sqrt(disc);
    const float t1 = (-2.0f * b - root) * (0.5f / a);
    const float t2 = (root - 2.0f * b) * (0.5f / a);
    auto hit_at = [&](float t) {
        const Vec3 p = ray.point_at(t);
        // The gradient of the surface equation, which differs from the direction of p unless the
        // axes are equal.
        const Vec3 n{{p[0] / (axes[0] * axes[0]), p[1] / (axes[1] * axes[1]), p[2] / (axes[2] * axes[2])}};
        return RayHit{t, normalized(n)};
    };
    if (skip_inside) {
        // A negative t1 means the origin is inside or past the ellipsoid, and both give nothing
        // here.
        if (t1 >= 0.0f && t1 <= max_distance) return hit_at(t1);
        return std::nullopt;
    }
    if (t1 >= 0.0f) {
        if (t1 <= max_distance) return hit_at(t1);
        return std::nullopt;
    }
    if (t2 >= 0.0f) return RayHit{0.0f, -ray.direction};
    return std::nullopt;
}

RayResult raycast(const phys_geom::Primitive& shape, const Ray& ray, bool skip_inside, float max_distance) {
    // Overload resolution picks the function for the held type. A new alternative without its own
    // overload would convert back to Primitive and call this function endlessly.
    return std::visit([&](const auto& s) { return raycast(s, ray, skip_inside, max_distance); }, shape);
}

}  // namespace phys_raycast
