/*
 * Answers point and ray queries against a signed distance field held in an octree, and derives
 * volume and radius from its root box. A ray is clipped to that box and marched forward by the
 * absolute distance at each sample, until a sample lies on the surface or two samples differ in
 * sign. Such a pair is narrowed by bisection, and the normal at the point reached comes from the
 * field's gradient. A lookup without a value ends the cast with no hit.
 */
#include "phys_collision/sdf/sdf_shape.hpp"

#include <cmath>

#include "korvane_math/minmax.hpp"

namespace phys_collision {
namespace {

using phys_raycast::Ray;
using phys_raycast::RayResult;

constexpr float kSurface = 0.0001f;       // |distance| that counts as on the surface
constexpr float kInsideStart = -0.0001f;  // an origin this deep is inside
constexpr int kMarchSteps = 128;
constexpr int kBisectionSteps = 32;
constexpr float kBisectionWidth = 0.00001f;
// Compared with the squared gradient length, so a gradient no longer than 2^-23 counts as having
// no direction.
constexpr float kNormalEpsilon = 1.4210855e-14f;  // 2^-46

bool on_surface(float d) { return std::fabs(d) <= kSurface; }
bool signs_differ(float a, float b) { return std::signbit(a) != std::signbit(b); }

std::optional<float> distance_at(const SdfField& field, const Ray& ray, float t) {
    const SdfResult<float> d = field.signed_distance(ray.point_at(t));
    if (!d) return std::nullopt;
    return *d;
}

// The field seen along a ray clipped to its root box. A parameter inside the
// clip can still give a point that rounds to just outside the box, where the
// field has no value: such a point is put back on the box before the lookup
// (a NaN coordinate stays NaN and is refused there).
class ClippedField final : public SdfField {
public:
    explicit ClippedField(const SdfOctreeField& field) : field_(field) {}
    SdfResult<float> signed_distance(const Vec3& p) const override { return field_.signed_distance(onto_root(p)); }
    SdfResult<SdfSample> sample(const Vec3& p) const override { return field_.sample(onto_root(p)); }

private:
    Vec3 onto_root(Vec3 p) const {
        const Aabb3& root = field_.octree.root;
        for (size_t axis = 0; axis < 3; ++axis) {
            if (p[axis] < root.min[axis]) p[axis] = root.min[axis];
            if (p[axis] > root.max[axis]) p[axis] = root.max[axis];
        }
        return p;
    }

    // Only a reference is kept, so the wrapped field must outlive this object.
    const SdfOctreeField& field_;
};

// Distance from p to the box (0 inside).
float distance_to_box(const Aabb3& box, const Vec3& p) {
    float sum = 0.0f;
    for (size_t axis = 0; axis < 3; ++axis) {
        // Only axes where p lies beyond a face add to the sum: for a box from -1 to 1 on each
        // axis, p = (4, 5, 0) has gaps 3, 4 and 0, which gives 5.
        const float gap = std::max({box.min[axis] - p[axis], 0.0f, p[axis] - box.max[axis]});
        sum += gap * gap;
    }
    return std::sqrt(sum);
}

}  // namespace

SdfShape SdfShape::create(SdfOctreeField field) {
    const Aabb3& root = field.octree.root;
    // Computed before the field is moved from, since root refers into it. This is the volume of
    // the root box, not of the solid inside, and a negative product becomes 0.
    const float volume =
        std::max((root.max[0] - root.min[0]) * (root.max[1] - root.min[1]) * (root.max[2] - root.min[2]), 0.0f);
    return SdfShape(std::move(field), volume);
}

RadiusAndExpansion SdfShape::max_radius_and_max_angular_expansion() const {
    const Aabb3& root = field.octree.root;
    float radius = 0.0f;
    for (int i = 0; i < 8; ++i) {
        // Bits 4, 2 and 1 of i pick the max side on x, y and z, so i = 5 is (max, min, max). The
        // radius is measured from the origin, not from the box centre.
        const Vec3 corner{{(i & 4) ? root.max[0] : root.min[0], (i & 2) ? root.max[1] : root.min[1],
                           (i & 1) ? root.max[2] : root.min[2]}};
        radius = korvane_math::max_ignore_nan(radius, korvane_math::norm(corner));
    }
    return RadiusAndExpansion{radius, radius};
}

std::optional<float> SdfShape::signed_distance_to_point(const Vec3& p) const {
    const SdfResult<float> d = field.signed_distance(p);
    if (d) return *d;
    // Every path returns a value, which contains_point_with_threshold needs because it
    // dereferences the result unchecked.
    if (d.error() == SdfFieldError::OutsideDomain) return distance_to_box(field.octree.root, p);
    return 0.0f;
}

std::optional<PointContainment> SdfShape::contains_point_with_threshold(const Vec3& p, float threshold) const {
    const float d = *signed_distance_to_point(p);
    if (std::fabs(d) <= threshold) return PointContainment::OnSurface;
    if (d < 0.0f) return PointContainment::Inside;
    return PointContainment::Outside;
}

// Expects t_lo below t_hi and distances of opposite sign. Only the sign at t_lo steers the search,
// so d_hi is never updated. With d = 1.3 - t from 1.0 to 1.5, the midpoint 1.25 gives 0.05, the
// sign of d_lo, and becomes t_lo; 1.375 then gives -0.075 and becomes t_hi.
std::optional<RayParameter> bisect_bracket(const SdfField& field, const Ray& ray, float t_lo, float d_lo, float t_hi,
                                           float d_hi) {
    RayParameter best = std::fabs(d_hi) < std::fabs(d_lo) ? RayParameter{t_hi, d_hi} : RayParameter{t_lo, d_lo};
    // From t = 128 on, neighbouring floats are over 0.000015 apart, wider than kBisectionWidth, so
    // the step limit is what ends a bracket that can shrink no further.
    for (int step = 0; step < kBisectionSteps && t_hi - t_lo > kBisectionWidth; ++step) {
        const float t_m = t_lo + (t_hi - t_lo) * 0.5f;
        const std::optional<float> d_m = distance_at(field, ray, t_m);
        if (!d_m) return std::nullopt;
        if (on_surface(*d_m)) return RayParameter{t_m, *d_m};
        if (signs_differ(*d_m, d_lo)) {
            t_hi = t_m;
        } else {
            t_lo = t_m;
            d_lo = *d_m;
        }
        if (std::fabs(*d_m) < std::fabs(best.distance)) best = RayParameter{t_m, *d_m};
    }
    return best;
}

RayResult finish_raycast(const SdfField& field, const Ray& ray, float t) {
    const SdfResult<SdfSample> s = field.sample(ray.point_at(t));
    if (!s) return std::nullopt;
    const float squared = korvane_math::dot(s->gradient, s->gradient);
    // Written as a negation so that a NaN length is refused too.
    if (!(squared > kNormalEpsilon)) return std::nullopt;
    return phys_raycast::RayHit{t, (1.0f / std::sqrt(squared)) * s->gradient};
}

RayResult SdfShape::raycast(const Ray& ray, bool skip_inside, float max_distance) const {
    const phys_raycast::SlabClip clip = phys_raycast::clip_to_box(ray, field.octree.root.min, field.octree.root.max);
    const ClippedField along_ray(field);
    const float t_end = korvane_math::min_ignore_nan(clip.t_exit, max_distance);
    float t = std::max(clip.t_enter, 0.0f);
    if (t > t_end) return std::nullopt;
    std::optional<float> d = distance_at(along_ray, ray, t);
    if (!d) return std::nullopt;
    // Applies only when the origin itself is in the root box. An origin within kSurface of the
    // surface, on either side, goes on to the loop and hits at t.
    if (clip.t_enter <= 0.0f && *d < kInsideStart) return phys_raycast::inside_hit(ray, skip_inside);

    auto bisect = [&](float t_lo, float d_lo, float t_hi, float d_hi) -> RayResult {
        const std::optional<RayParameter> found = bisect_bracket(along_ray, ray, t_lo, d_lo, t_hi, d_hi);
        if (!found) return std::nullopt;
        return finish_raycast(along_ray, ray, found->t);
    };
    for (int step = 0; step < kMarchSteps; ++step) {
        if (on_surface(*d)) return finish_raycast(along_ray, ray, t);
        // Tested after the surface check, so a surface exactly at t_end still counts as a hit.
        if (t >= t_end) return std::nullopt;
        // Adding a distance to t presumes a ray direction of unit length. The absolute value lets
        // the march run inside the solid as well as outside.
        const float t_n = std::min(t + std::fabs(*d), t_end);
        if (t_n <= t) return std::nullopt;
        const std::optional<float> d_n = distance_at(along_ray, ray, t_n);
        if (!d_n) return std::nullopt;
        if (on_surface(*d_n)) return finish_raycast(along_ray, ray, t_n);
        if (signs_differ(*d, *d_n)) return bisect(t, *d, t_n, *d_n);

        // A quarter step back and ahead catches walls thinner than the step.
        const float k = std::fabs(*d) / 4.0f;
        // With t = 1 and a distance of 0.4, t_n is 1.4 and k is 0.1, so the probes are at 1.3 and
        // 1.5. If clamping to t_end leaves no room behind t_n, the sample at t stands in for the
        // back probe.
        float t_c = t;
        float d_c = *d;
        const float t_b = std::max(t_n - k, t);
        if (t_b > t) {
            const std::optional<float> d_b = distance_at(along_ray, ray, t_b);
            if (!d_b) return std::nullopt;
            t_c = t_b;
            d_c = *d_b;
        }
        float t_f = std::min(t_n + k, t_end);
        float d_f = *d_n;
        if (t_f > t_n) {
            const std::optional<float> ahead = distance_at(along_ray, ray, t_f);
            if (!ahead) return std::nullopt;
            d_f = *ahead;
        } else {
            t_f = t_n;
        }
        if (on_surface(d_c)) return finish_raycast(along_ray, ray, t_c);
        if (signs_differ(d_c, *d_n)) return bisect(t_c, d_c, t_n, *d_n);
        if (on_surface(d_f)) return finish_raycast(along_ray, ray, t_f);
        if (signs_differ(*d_n, d_f)) return bisect(t_n, *d_n, t_f, d_f);
        // The march resumes from t_n, not from the probe ahead, so the stretch past t_n is stepped
        // through again.
        t = t_n;
        d = d_n;
    }
    return std::nullopt;
}

}  // namespace phys_collision
