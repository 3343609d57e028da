/*
 * Checks a frame and its views, and turns scene objects into the constant records that the shaders
 * read. check_frame is meant to pass first, since the record builders divide by view sizes and
 * index by count without testing again. Exposure is multiplied into light, ambient, environment
 * and sky values here. Optional features write a 1 into a spare component when present, and
 * otherwise leave zeros with an identity matrix.
 */
#include "view_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "velor_pbr/renderer.hpp"
#include "velor_pbr/temporal_jitter.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr {
namespace {

constexpr uint32_t kMaxViewSide = 16384;
constexpr float kPi = 3.14159265f;

// Scene directions (z up) to cube directions (y up, the scene's -Y in
// front), after undoing the environment's rotation.
Mat4 environment_to_cube(const Quat& rotation) {
    // The conjugate undoes the rotation, which holds for a quaternion of length 1.
    const korvane_math::Mat3 r = Quat{-rotation.x, -rotation.y, -rotation.z, rotation.w}.rotation_matrix();
    Mat4 to_cube = Mat4::identity();
    // Cube x, y and z come from scene x, z and -y. Without rotation, scene up (0, 0, 1) becomes
    // (0, 1, 0), and scene (0, -1, 0) becomes (0, 0, 1).
    const int rows[3] = {0, 2, 1};
    const float signs[3] = {1.0f, 1.0f, -1.0f};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) to_cube(row, column) = signs[row] * r(rows[row], column);
    }
    return to_cube;
}

}  // namespace

// Stops at the first problem and reports it with the offending values; an empty result means the
// frame passed. Instances are checked first, then probes and environment maps, then views.
velor_utils::Result<void> check_frame(const Frame& frame, std::span<const View> views, size_t mesh_count,
                                      size_t material_count, const std::function<bool(TextureId)>& is_cube) {
    const auto refuse = [](std::string text) { return velor_utils::error(std::move(text)); };
    for (const Instance& instance : frame.instances) {
        // Mesh and material are used as indices, so a value equal to the count is already out of
        // range.
        if (instance.mesh >= mesh_count) return refuse(fmt::format(fmt::runtime(kUnknownMesh), instance.mesh));
        if (instance.material >= material_count) {
            return refuse(fmt::format(fmt::runtime(kUnknownMaterial), instance.material));
        }
        if (instance.group >= kLayersPerWorld) {
            return refuse(fmt::format(fmt::runtime(kBadGroup), instance.group, kLayersPerWorld));
        }
    }
    if (frame.probes.size() > kMaxLightProbes) {
        return refuse(fmt::format(fmt::runtime(kTooManyProbes), frame.probes.size(), kMaxLightProbes));
    }
    // Gathers the frame's environment and the probe lights so that one loop checks both maps of
    // each. The pointers refer into the frame and are used only within this call.
    std::vector<const EnvironmentLight*> lights;
    if (frame.environment) lights.push_back(&*frame.environment);
    for (const LightProbe& probe : frame.probes) lights.push_back(&probe.light);
    for (const EnvironmentLight* light : lights) {
        for (TextureId id : {light->diffuse_map, light->specular_map}) {
            if (!is_cube(id)) return refuse(fmt::format(fmt::runtime(kNotACube), id));
        }
    }
    for (const View& view : views) {
        if (view.msaa != 1 && view.msaa != 4) return refuse(fmt::format(fmt::runtime(kBadSampleCount), view.msaa));
        if (view.width == 0 || view.height == 0 || view.width > kMaxViewSide || view.height > kMaxViewSide) {
            return refuse(fmt::format(fmt::runtime(kBadViewSize), view.width, view.height, kMaxViewSide));
        }
        // The comparisons are negated so that NaN fails them. The near distance needs a separate
        // test because infinity is greater than 0, and the field of view stays below pi, where the
        // tangent of its half would blow up.
        if (!(view.camera.fovy > 0.0f && view.camera.fovy < 3.14159f) || !(view.camera.near > 0.0f) ||
            !std::isfinite(view.camera.near)) {
            return refuse(fmt::format(fmt::runtime(kBadCamera), view.camera.fovy, view.camera.near));
        }
        if (view.skybox && !is_cube(view.skybox->cube)) {
            return refuse(fmt::format(fmt::runtime(kSkyboxNotACube), view.skybox->cube));
        }
    }
    return {};
}

// The clear colour is passed in by the caller and stored unchanged with alpha 1.
TonemapConstants tonemap_constants(const View& view, const std::array<float, 3>& clear_color) {
    TonemapConstants constants{};
    constants.clear_color = {clear_color[0], clear_color[1], clear_color[2], 1.0f};
    constants.sky_from_view = Mat4::identity().m;
    // Without a skybox the sky entry stays all zero, and its last component, 1 otherwise, tells
    // the two cases apart.
    if (!view.skybox) return constants;
    const float aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
    constants.sky = {view.skybox->brightness * view.camera.exposure, std::tan(0.5f * view.camera.fovy), aspect, 1.0f};
    const Quat& q = view.camera.rotation;
    const float n = q.norm();
    // Reads from right to left: from view space into the scene by the camera's rotation, then into
    // the cube. The translation is zero, as the sky doesn't shift when the camera moves.
    constants.sky_from_view =
        (environment_to_cube(view.skybox->rotation) * compose(Vec3::zero(), Quat{q.x / n, q.y / n, q.z / n, q.w / n}))
            .m;
    return constants;
}

// Packs a light of any kind into one layout; components that don't apply to a kind are set to 0.
LightRecord light_record(const Light& light, const LightShadow& shadow, float exposure) {
    LightRecord record{};
    const float kind = light.kind == LightKind::Directional ? kLightDirectional
                       : light.kind == LightKind::Point     ? kLightPoint
                                                            : kLightSpot;
    // Lumens to candela over the full sphere, for point and spot lights alike.
    const float scale =
        (light.kind == LightKind::Directional ? 1.0f : 1.0f / (4.0f * kPi)) * light.intensity * exposure;
    record.position_range = {light.position[0], light.position[1], light.position[2], light.range};
    record.direction_kind = {light.direction[0], light.direction[1], light.direction[2], kind};
    record.color = {light.color[0] * scale, light.color[1] * scale, light.color[2] * scale, 0.0f};
    // The cosines are stored outer first. The first shadow layer is stored plus one, so that 0 can
    // mean no shadow: layer 0 is written as 1.
    record.spot = {std::cos(light.outer_angle), std::cos(light.inner_angle),
                   shadow.layer_count > 0 ? static_cast<float>(shadow.first_layer + 1) : 0.0f, shadow.texel};
    // The third component counts layers for directional lights only, and the fourth holds a radius
    // for the other kinds only. A negative or NaN radius becomes 0.
    record.shadow = {light.shadow_depth_bias, light.shadow_normal_bias,
                     light.kind == LightKind::Directional ? static_cast<float>(shadow.layer_count) : 0.0f,
                     light.kind != LightKind::Directional && light.radius > 0.0f ? light.radius : 0.0f};
    record.cascade_far = shadow.cascade_far;
    record.cascade_texel = shadow.cascade_texel;
    return record;
}

// Gives the projection from camera space to clip space, with jitter if due; view_record multiplies
// the camera's inverse onto it.
Mat4 view_projection(const View& view) {
    const Camera& camera = view.camera;
    const float aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
    Mat4 projection = perspective_infinite_reversed(camera.fovy, aspect, camera.near);
    // With 4 samples the jitter is left out even if temporal anti-aliasing is set.
    if (view.temporal_anti_aliasing && view.msaa == 1) {
        // A shift of the image by the jitter: clip x += 2 jx / width x clip w (y up, pixels down).
        const auto [jx, jy] = temporal_jitter(view.temporal_anti_aliasing->frame);
        // Scaling by the w row makes the shift survive the division by w, so it is the same at
        // every depth. With width 1000, a jitter of 0.5 moves x by 0.001 of a range 2 wide, which
        // is half a pixel.
        for (int c = 0; c < 4; ++c) {
            projection(0, c) += 2.0f * jx / static_cast<float>(view.width) * projection(3, c);
            projection(1, c) -= 2.0f * jy / static_cast<float>(view.height) * projection(3, c);
        }
    }
    return projection;
}

// The record starts zeroed, so each block below that is skipped leaves its feature switched off.
ViewRecord view_record(const View& view, const Frame& frame, uint32_t light_count, uint32_t shadow_layers,
                       uint32_t shadow_size, std::optional<uint32_t> specular_levels,
                       std::span<const uint32_t> probe_levels) {
    const Camera& camera = view.camera;
    ViewRecord record{};
    record.view_projection = (view_projection(view) * rigid_inverse(camera.position, camera.rotation)).m;
    record.camera_position = {camera.position[0], camera.position[1], camera.position[2], 1.0f};
    const korvane_math::Mat3 r = camera.rotation.rotation_matrix();
    const float n = camera.rotation.norm() * camera.rotation.norm();
    // The camera looks along its own -Z, hence the negated third column of its rotation.
    record.camera_forward = {-r(0, 2) / n, -r(1, 2) / n, -r(2, 2) / n, 0.0f};
    for (int c = 0; c < 3; ++c) {
        // Ambient light takes the exposure, but the clear colour does not: it is only converted
        // from sRGB bytes to linear, so the background keeps its look when exposure changes.
        record.ambient[c] = frame.ambient.color[c] * frame.ambient.brightness * camera.exposure;
        record.clear_color[c] = srgb_to_linear(static_cast<float>(view.clear_color[c]) / 255.0f);
    }
    record.counts = {light_count, shadow_layers, 0, 0};
    record.shadow_params = {1.0f / static_cast<float>(shadow_size), view.mip_bias, 0.0f, 0.0f};
    // Both the light and the level count of its specular map are needed; with either missing, the
    // environment counts as absent.
    if (frame.environment && specular_levels) {
        record.environment_rotation = environment_to_cube(frame.environment->rotation).m;
        record.environment = {frame.environment->intensity * camera.exposure, static_cast<float>(*specular_levels),
                              1.0f, 0.0f};
    } else {
        record.environment_rotation = Mat4::identity().m;
    }
    for (size_t p = 0; p < kMaxLightProbes; ++p) {
        // Unused slots get an identity too, so the whole array is filled. A probe without a level
        // count is treated like an unused slot.
        record.probe_rotation[p] = Mat4::identity().m;
        if (p >= frame.probes.size() || p >= probe_levels.size()) continue;
        const EnvironmentLight& light = frame.probes[p].light;
        record.probe_rotation[p] = environment_to_cube(light.rotation).m;
        record.probe_environment[p] = {light.intensity * camera.exposure, static_cast<float>(probe_levels[p]), 1.0f,
                                       0.0f};
    }
    if (view.fog) {
        const DistanceFog& fog = *view.fog;
        // The fog colour stands as it is in the exposed image, like a surface's own light.
        const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
        for (int c = 0; c < 3; ++c) record.fog_color[c] = srgb_to_linear(finite(fog.color[c]));
        record.fog_color[3] = std::clamp(finite(fog.color[3]), 0.0f, 1.0f);
        record.fog_range = {fog.start, std::max(fog.end, fog.start + 1e-6f), 0.0f, 0.0f};
    }
    return record;
}

// Finds for each instance the smallest probe box that contains its origin. The result is the
// probe's index plus one, and 0 means none, so it lines up with the instances and must be shifted
// back before indexing probes.
std::vector<uint32_t> instance_probes(const Frame& frame) {
    std::vector<uint32_t> out(frame.instances.size(), 0);
    if (frame.probes.empty()) return out;
    const auto offset = [&](std::optional<uint32_t> world) {
        // No world, or one beyond the offset list, counts as no offset.
        return world && *world < frame.world_offsets.size() ? frame.world_offsets[*world] : Vec3::zero();
    };
    for (size_t i = 0; i < frame.instances.size(); ++i) {
        const Instance& instance = frame.instances[i];
        const Vec3 own = Vec3{{instance.transform(0, 3), instance.transform(1, 3), instance.transform(2, 3)}};
        const Vec3 placed = own + offset(instance.world);
        float smallest = 0.0f;
        for (size_t p = 0; p < frame.probes.size(); ++p) {
            const LightProbe& probe = frame.probes[p];
            // An instance without a world differs from any world number, so it only meets probes
            // without one.
            if (probe.world && *probe.world != instance.world) continue;  // it lights its own world only
            // A probe of no world stands in every world, moved by each one's offset.
            const Vec3 local = probe.world ? placed - (probe.position + offset(probe.world)) : own - probe.position;
            float volume = 1.0f;
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                // A negative size acts like its positive value, and points exactly on a face count
                // as inside.
                const float side = std::abs(probe.size[k]);
                inside = inside && std::abs(local[k]) <= 0.5f * side;
                volume *= side;
            }
            // The test for 0 lets the first match in, since no volume is below the initial 0.
            // Later a box of 4 x 4 x 4 with volume 64 replaces one of 10 x 10 x 10 with 1000, and
            // between equal volumes the earlier probe stays.
            if (inside && (out[i] == 0 || volume < smallest)) {
                out[i] = static_cast<uint32_t>(p + 1);
                smallest = volume;
            }
        }
    }
    return out;
}

}  // namespace velor_pbr
