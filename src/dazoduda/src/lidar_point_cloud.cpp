/*
 * Turns the lidar readings of the first simulated instance into coloured point clouds for the
 * renderer. After the multibody update one system rebuilds RenderLidarPoints from the sensor
 * values, and a second one matches that list with the existing cloud entities by lidar index,
 * refilling, despawning or spawning them. RenderLidarPoints is the only link between the two, and
 * its optional overrides take precedence over the user settings.
 */
#include "dazoduda/lidar_point_cloud.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/update.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "velor_pbr/transform.hpp"
#include "velorin/compile/components.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_sensors/builtin/low/raycast.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/model.hpp"

namespace dazoduda::lidar_point_cloud {

namespace {

using korvane_math::spatial::transform::PluckerTransform;
using korvane_math::Vec3;
using velorin_sensors::builtin::low::raycast::RaycastSensorBatch;

// Colours from near to far, blue, turquoise, yellow and red, spaced evenly so that each pair of
// neighbours covers a third of the range.
constexpr std::array<std::array<float, 3>, 4> kStops{{
    {0.0f, 0.25f, 1.0f},
    {0.0f, 1.0f, 0.85f},
    {1.0f, 0.95f, 0.0f},
    {1.0f, 0.05f, 0.0f},
}};

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

// The order inside the overrides matters: first the point size, then the colour distance, as
// lidar_visual_overrides returns them.
void RenderLidarPoints::set(std::vector<LidarCloud> new_clouds, uint64_t new_world, VisualOverrides overrides) {
    clouds = std::move(new_clouds);
    world = new_world;
    point_size_px = overrides.first;
    max_color_distance = overrides.second;
}

void RenderLidarPoints::clear() {
    clouds.clear();
    world = 0;
    point_size_px.reset();
    max_color_distance.reset();
}

std::array<float, 3> ramp_color(float distance, float d) {
    const float t = std::clamp(distance / d, 0.0f, 1.0f) * 3.0f;
    // Limiting k to 2 lets the far end, t = 3, use the last segment with f = 1 instead of reading
    // past the table. Distance 5 of 10 gives t = 1.5, k = 1, f = 0.5 and the colour (0.5, 0.975,
    // 0.425).
    const size_t k = std::min<size_t>(static_cast<size_t>(std::floor(t)), 2);
    const float f = t - static_cast<float>(k);
    std::array<float, 3> out;
    for (size_t c = 0; c < 3; ++c) out[c] = kStops[k][c] + (kStops[k + 1][c] - kStops[k][c]) * f;
    return out;
}

float point_size(std::optional<float> override_size, float setting) {
    return std::clamp(override_size.value_or(setting), kMinPointSize, kMaxPointSize);
}

float color_distance(std::optional<float> override_distance, float setting) {
    // A NaN override falls back to the setting. A NaN setting needs its own test on the next line,
    // because std::max(d, ...) would return the NaN.
    const float d = override_distance && !std::isnan(*override_distance) ? *override_distance : setting;
    return std::isnan(d) ? kMinColorDistance : std::max(d, kMinColorDistance);
}

void fill_cloud(bool show_misses, const LidarCloud& cloud, velor_pbr::outputs::PointCloud& buffer, float size,
                float colour_distance) {
    buffer.points.clear();
    if (!cloud.points.empty()) {
        // fmin ignores a NaN operand.
        const float d = std::max(std::fmin(colour_distance, cloud.max_distance), kMinColorDistance);
        buffer.points.reserve(cloud.points.size());
        // The ramp spans the smaller of the chosen distance and the lidar's own reach, so a lidar
        // that reaches 10 under a setting of 50 still uses all the colours.
        for (const LidarPoint& p : cloud.points) {
            if (!p.hit && !show_misses) continue;
            const auto c = ramp_color(p.distance, d);
            buffer.points.push_back({{p.x, p.y, p.z, size}, {c[0], c[1], c[2], 1.0f}});
        }
    }
    // The revision changes on each fill, even when the cloud came out empty, so a reader that
    // compares revisions also notices cleared points. It wraps to 1, not 0.
    buffer.revision = buffer.revision == std::numeric_limits<uint64_t>::max() ? 1 : buffer.revision + 1;
}

VisualOverrides lidar_visual_overrides(const velorin_core::model::Model& model) {
    const auto* visuals = model.try_get<velorin::compile::Visuals>();
    if (visuals == nullptr) return {};
    const auto& lidar = visuals->visual.sensor.lidar_point_cloud;
    return {lidar.point_size_px, lidar.max_color_distance};
}

// Reads the raycast sensors' slices of the flat sensor value array and makes one cloud per lidar
// that reports points. A lidar whose indices or value range do not fit is skipped, and the others
// are still produced.
std::vector<LidarCloud> compute_render_lidar_clouds(const velorin_core::model::Model& model,
                                                     const velorin_core::data::InstanceState& data) {
    std::vector<LidarCloud> clouds;
    const auto* sensors = model.try_get<velorin_sensors::low::model::SensorModel>();
    if (sensors == nullptr) return clouds;
    const auto position = sensors->batches.position_of(velor_utils::type_id<RaycastSensorBatch>());
    if (!position || *position >= sensors->value_offsets.size()) return clouds;
    const auto& lidars = *sensors->batches.find<RaycastSensorBatch>();
    const std::vector<float>& values = data.get<velorin_sensors::low::data::SensorData>().values;
    const auto& links = data.get<velorin_core::data::kinematics::GlobalTransforms>().transforms;
    for (uint64_t i = 0; i < lidars.batch.sensors.size(); ++i) {
        const auto& lidar = lidars.batch.sensors[i];
        if (!lidar.report_point || lidar.frame >= sensors->frames.size() || i >= lidars.providers.size()) continue;
        const auto [start, end] = lidars.batch.range(i);
        // Offsets are two-level: where the batch starts among all values, plus where the sensor
        // starts in its batch. A batch at 100 and a range of 20 to 50 give first = 120 and length
        // = 30.
        const uint64_t first = sensors->value_offsets[*position] + start;
        const uint64_t stride = lidar.values_per_beam();
        const uint64_t length = end - start;
        // Comparing with size - first avoids the overflow that first + length could have, and
        // relies on first being tested before it. With length 30 and stride 4 there is room for 7
        // beams, so a lidar with 8 is skipped.
        if (first > values.size() || length > values.size() - first || length / stride < lidar.beams) continue;
        const auto& frame = sensors->frames[lidar.frame];
        // A link index outside the transforms means that the frame's local pose is used as the
        // global one.
        const PluckerTransform pose = frame.link < links.size()
                                          ? PluckerTransform::mul_transform(frame.local, links[frame.link])
                                          : frame.local;
        LidarCloud cloud;
        cloud.lidar = i;
        cloud.max_distance = lidar.cutoff;
        cloud.points.reserve(lidar.beams);
        for (uint64_t b = 0; b < lidar.beams; ++b) {
            const float* beam = values.data() + first + b * stride;
            // A beam is stored as distance, x, y, z, or as x, y, z when no distance is reported.
            const float* point = beam + (lidar.report_distance ? 1 : 0);
            const Vec3 p{{point[0], point[1], point[2]}};
            bool hit;
            float distance = 0.0f;
            if (lidar.report_distance) {
                const float d = beam[0];
                // A hit needs a finite distance that is not negative (negative zero passes) and
                // lies more than kMinColorDistance away from the no-hit value.
                hit = !(std::signbit(d) && d != 0.0f) && std::isfinite(d) &&
                      std::fabs(d - lidar.no_hit_distance) > kMinColorDistance;
                distance = d;
            } else {
                // Without a distance the point itself has to tell: non-finite or all-zero
                // coordinates count as a miss, and a hit's distance is measured from the sensor
                // position.
                hit = finite(p) && !(p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f);
                if (hit) distance = korvane_math::norm(p - pose.position);
            }
            if (hit) {
                cloud.points.push_back({p[0], p[1], p[2], distance, true});
            } else {
                const Vec3 direction = lidars.providers[i]->beam(b).direction;
                // A miss is placed where the ray reaches the cutoff, turned into the global frame.
                // It is always stored; fill_cloud decides whether it is shown.
                const Vec3 miss = pose.position + pose.rotation * (direction * lidar.cutoff);
                cloud.points.push_back({miss[0], miss[1], miss[2], lidar.cutoff, false});
            }
        }
        // The points are already global, and no link is set here, so the cloud will hang under the
        // scene's root.
        clouds.push_back(std::move(cloud));
    }
    return clouds;
}

void produce_managed_lidar_points(velor_app::World& world) {
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    auto* points = world.resource_mut<RenderLidarPoints>();
    const auto* settings = world.resource<LidarPointCloudSettings>();
    // A missing resource or an empty instance list leaves the previous points in place, whereas
    // the disabled setting below clears them, which makes the sync remove the entities.
    if (sim == nullptr || points == nullptr || settings == nullptr || sim->instances().empty()) return;
    if (!settings->enabled || sim->model() == nullptr) {
        points->clear();
        return;
    }
    // The viewer shows the first world's lidars only.
    points->set(compute_render_lidar_clouds(*sim->model(), sim->instances()[0].data), 0,
                lidar_visual_overrides(*sim->model()));
}

namespace {

// The framework has no hierarchy: a cloud's Transform is its parent's with
// the cloud's own pose applied.
render_toolkit::Transform under_parent(const velor_app::World& world, velor_app::Entity parent,
                                       const LidarCloud& cloud) {
    const auto* p = world.get<render_toolkit::Transform>(parent);
    if (p == nullptr) return {cloud.translation, cloud.rotation};
    // The parent's rotation also turns the cloud's offset: a parent at (1, 0, 0) turned 90 degrees
    // about z puts an offset of (1, 0, 0) at (1, 1, 0).
    return {p->translation + p->rotation.rotation_matrix() * cloud.translation, p->rotation * cloud.rotation};
}

}  // namespace

void sync_lidar_point_clouds(velor_app::World& world) {
    const auto* settings = world.resource<LidarPointCloudSettings>();
    const auto* points = world.resource<RenderLidarPoints>();
    if (settings == nullptr || points == nullptr) return;
    // This is a separate list of entities, so despawning in the loops does not disturb the
    // iteration.
    const std::vector<velor_app::Entity> existing = world.with<LidarCloudKey>();
    if (!settings->enabled || points->clouds.empty()) {
        for (const velor_app::Entity e : existing) world.despawn(e);
        return;
    }
    const float size = point_size(points->point_size_px, settings->point_size_px);
    const float distance = color_distance(points->max_color_distance, settings->max_color_distance);
    // The map points into points->clouds, so that vector must not change while this function runs.
    std::unordered_map<uint64_t, const LidarCloud*> by_lidar;
    for (const LidarCloud& cloud : points->clouds) by_lidar.emplace(cloud.lidar, &cloud);
    for (const velor_app::Entity e : existing) {
        const uint64_t lidar = world.get<LidarCloudKey>(e)->lidar;
        auto it = by_lidar.find(lidar);
        if (it == by_lidar.end()) {
            world.despawn(e);
            continue;
        }
        if (auto* buffer = world.get_mut<velor_pbr::outputs::PointCloud>(e)) {
            fill_cloud(settings->show_misses, *it->second, *buffer, size, distance);
        }
        if (const auto* parent = world.get<LidarCloudParent>(e)) {
            const render_toolkit::Transform pose = under_parent(world, parent->parent, *it->second);
            if (auto* t = world.get_mut<render_toolkit::Transform>(e)) *t = pose;
        }
        // Matched lidars leave the map, so what remains after the loop are the lidars that still
        // need an entity.
        by_lidar.erase(it);
    }
    if (by_lidar.empty()) return;
    // New clouds hang under the world's visuals, so they wait for them.
    const auto* render_world = world.resource<render::RenderWorld>();
    // Giving up here loses nothing, because the points stay in the resource and spawning is tried
    // again on the next run.
    if (render_world == nullptr || points->world >= render_world->scenes.size()) return;
    const auto* visuals = world.get<scene::SceneVisualization>(render_world->scenes[points->world]);
    if (visuals == nullptr) return;
    for (const LidarCloud& cloud : points->clouds) {
        if (!by_lidar.contains(cloud.lidar)) continue;
        velor_pbr::outputs::PointCloud buffer;
        fill_cloud(settings->show_misses, cloud, buffer, size, distance);
        // A cloud tied to a valid link follows that link's entity; otherwise it hangs under the
        // scene's root.
        const velor_app::Entity parent =
            cloud.link && *cloud.link < visuals->links.size() ? visuals->links[*cloud.link] : visuals->root;
        // Group 0 of the world's layers.
        const render_toolkit::app::RenderPlacement placement{static_cast<uint32_t>(visuals->instance), 0};
        world.spawn_with(std::move(buffer), LidarCloudKey{points->world, cloud.lidar}, LidarCloudParent{parent},
                         under_parent(world, parent, cloud), placement);
    }
}

void LidarPointCloudPlugin::build(velor_app::App& app) {
    app.world().init_resource<LidarPointCloudSettings>();
    app.world().init_resource<RenderLidarPoints>();
    app.add_system(update::kPostMultibodyUpdate, velor_app::kDefaultSet,
                   "dazoduda::lidar_point_cloud::produce_managed_lidar_points",
                   [](velor_app::SystemContext& c) { produce_managed_lidar_points(c.world); });
    // Registered after the system whose output it reads; if it ran first, the clouds would show
    // the points of the previous update.
    app.add_system(update::kPostMultibodyUpdate, velor_app::kDefaultSet,
                   "dazoduda::lidar_point_cloud::sync_lidar_point_clouds",
                   [](velor_app::SystemContext& c) { sync_lidar_point_clouds(c.world); });
}

}  // namespace dazoduda::lidar_point_cloud
