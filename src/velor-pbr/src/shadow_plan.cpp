/*
 * Turns the scene's lights and the camera's view into one flat list of shadow-map layers, each a
 * light-space matrix plus the index of its light. plan_shadows walks the lights in order: a
 * directional light gets depth slices of the view, each bounded by slice_sphere, a spot takes one
 * layer and a point light six. A light's entry holds its first layer and layer count, so the order
 * of the pushed layers matters. shadow_layer_size is separate arithmetic that shrinks the layers
 * when there are many.
 */
#include "velor_pbr/shadow_plan.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace velor_pbr {

namespace {

struct Sphere {
    Vec3 center;
    float radius;
};

// The sphere about the slice of the view's frustum between two depths.
Sphere slice_sphere(const ShadowView& view, float near, float far) {
    const korvane_math::Mat3 r = view.rotation.rotation_matrix();
    // The camera looks down its own negative z, so forward is the rotation's third column negated.
    const Vec3 forward{{-r(0, 2), -r(1, 2), -r(2, 2)}};
    const float t = std::tan(0.5f * view.fovy);
    // The slice's corners are symmetric about the axis: the centre lies on it, where the
    // near and far corners are equally far (clamped to the slice).
    const float k = t * t * (1.0f + view.aspect * view.aspect);
    // Solves (far - z)^2 + k far^2 = (z - near)^2 + k near^2 for z. With near 1, far 3 and k 0.25,
    // z is 2.5 and both corners lie sqrt(2.5) away.
    float z = 0.5f * (far + near) * (1.0f + k);
    z = std::clamp(z, near, far);
    const float far_corner = std::sqrt((far - z) * (far - z) + k * far * far);
    const float near_corner = std::sqrt((z - near) * (z - near) + k * near * near);
    // Once z was clamped to far, as for wide views, the two distances differ and the larger one
    // must be the radius.
    return {view.position + z * forward, std::max(far_corner, near_corner)};
}

}  // namespace

uint32_t shadow_layer_size(uint32_t layers, uint32_t map_size) {
    if (layers <= kFullSizeShadowLayers) return map_size;
    // Keeps the total at the texels of kFullSizeShadowLayers full layers: four times as many
    // layers halve the side. Doubles avoid a 32-bit overflow in the product.
    const double budget = double(kFullSizeShadowLayers) * double(map_size) * double(map_size);
    return std::clamp<uint32_t>(static_cast<uint32_t>(std::sqrt(budget / double(layers))), 1u, map_size);
}

ShadowPlan plan_shadows(std::span<const Light> lights, const ShadowView& view, const Vec3& center, float radius,
                        uint32_t map_size, const CascadeSettings& settings) {
    ShadowPlan plan;
    const korvane_math::Mat3 camera = view.rotation.rotation_matrix();
    const Vec3 forward{{-camera(0, 2), -camera(1, 2), -camera(2, 2)}};
    // Greatest depth along the view axis that the scene's bounding sphere reaches; negative when
    // the scene lies wholly behind the camera.
    const float scene_far = korvane_math::dot(center - view.position, forward) + radius;
    plan.lights.resize(lights.size());
    const float size = static_cast<float>(map_size);
    for (uint32_t i = 0; i < lights.size(); ++i) {
        const Light& light = lights[i];
        if (!light.shadows) continue;
        // Cascades that begin beyond everything the view sees are left out.
        std::vector<std::pair<float, float>> slices;
        if (light.kind == LightKind::Directional) {
            const uint32_t n = std::clamp<uint32_t>(settings.count, 1, 4);
            float previous_far = 0.0f;
            for (uint32_t c = 0; c < n; ++c) {
                // Far bounds are spaced geometrically: first_far_bound 5, maximum_distance 40 and
                // four cascades give 5, 10, 20 and 40. A single cascade takes the maximum
                // directly, since n - 1 would be a zero divisor.
                const float far = n == 1 ? settings.maximum_distance
                                         : settings.first_far_bound *
                                               std::pow(settings.maximum_distance / settings.first_far_bound,
                                                        static_cast<float>(c) / static_cast<float>(n - 1));
                // With overlap 0.2, the slice after a bound of 10 starts at 8, so neighbouring
                // cascades share a band.
                const float near = c == 0 ? settings.minimum_distance : previous_far * (1.0f - settings.overlap);
                previous_far = far;
                if (near > scene_far && c > 0) break;
                slices.emplace_back(near, far);
            }
        }
        const uint32_t count = light.kind == LightKind::Point       ? 6
                               : light.kind == LightKind::Directional ? static_cast<uint32_t>(slices.size())
                                                                      : 1;
        // A light gets its whole set of layers or none. The loop goes on, so with three layers
        // left a point light is passed over but a later spot still fits; the skipped light keeps
        // its default entry.
        if (plan.layers.size() + count > kMaxShadowLayers) continue;
        LightShadow& shadow = plan.lights[i];
        shadow.first_layer = static_cast<uint32_t>(plan.layers.size());
        shadow.layer_count = count;
        switch (light.kind) {
            case LightKind::Directional: {
                const Quat aim = rotation_from_negative_z(light.direction);
                for (size_t c = 0; c < slices.size(); ++c) {
                    Sphere sphere = slice_sphere(view, slices[c].first, slices[c].second);
                    // A scene smaller than the slice is covered whole, at a finer texel.
                    if (radius < sphere.radius) sphere = {center, radius};
                    // Depth reaches back over the whole scene, whose casters shade the slice.
                    const float reach = korvane_math::norm(sphere.center - center) + radius + sphere.radius;
                    // With a unit direction, the slice's sphere sits at depth reach and the whole
                    // scene falls between 0 and 2 * reach.
                    const Vec3 eye = sphere.center - reach * light.direction;
                    plan.layers.push_back({orthographic_reversed(sphere.radius, sphere.radius, 0.0f, 2.0f * reach) *
                                               rigid_inverse(eye, aim),
                                           i});
                    shadow.cascade_far[c] = slices[c].second;
                    shadow.cascade_texel[c] = 2.0f * sphere.radius / size;
                }
                break;
            }
            case LightKind::Spot: {
                // The cone's full width, kept short of a half turn.
                const float fov = std::min(2.0f * light.outer_angle, 3.0f);
                const Mat4 view = rigid_inverse(light.position, rotation_from_negative_z(light.direction));
                plan.layers.push_back(
                    {perspective_infinite_reversed(fov, 1.0f, light.shadow_near) * view, i});
                // Texel width at distance 1 from the light; it grows in proportion to distance.
                shadow.texel = 2.0f * std::tan(0.5f * fov) / size;
                break;
            }
            case LightKind::Point: {
                const Mat4 projection = perspective_infinite_reversed(1.5707963f, 1.0f, light.shadow_near);
                // Faces are pushed as +x, -x, +y, -y, +z, -z, so a face's layer is first_layer + 2
                // * axis, plus 1 for the negative side.
                for (int axis = 0; axis < 3; ++axis) {
                    for (float sign : {1.0f, -1.0f}) {
                        Vec3 d = Vec3::zero();
                        d[axis] = sign;
                        plan.layers.push_back(
                            {projection * rigid_inverse(light.position, rotation_from_negative_z(d)), i});
                    }
                }
                shadow.texel = 2.0f / size;
                break;
            }
        }
    }
    return plan;
}

}  // namespace velor_pbr
