#include "velor_render/lidar.hpp"

#include "velorin_sensors/builtin/low/raycast.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/model.hpp"

namespace velor_render::lidar {

std::vector<LidarCloud> compute_render_lidar_clouds(const velorin_core::model::Model& model,
                                                    const velorin_core::data::InstanceState& world) {
    using velorin_sensors::builtin::low::raycast::RaycastSensorBatch;
    std::vector<LidarCloud> clouds;
    const auto* sensors = model.try_get<velorin_sensors::low::model::SensorModel>();
    if (sensors == nullptr) return clouds;
    const auto* lidars = sensors->batches.find<RaycastSensorBatch>();
    const auto position = sensors->batches.position_of(velor_utils::type_id<RaycastSensorBatch>());
    const auto* data = world.try_get<velorin_sensors::low::data::SensorData>();
    if (lidars == nullptr || !position || *position >= sensors->value_offsets.size() || data == nullptr) return clouds;
    const uint64_t base = sensors->value_offsets[*position];
    for (uint64_t i = 0; i < lidars->batch.sensors.size(); ++i) {
        const auto& sensor = lidars->batch.sensors[i];
        if (!sensor.report_point) continue;
        const auto [first, end] = lidars->batch.range(i);
        const uint64_t per_beam = sensor.values_per_beam();
        LidarCloud cloud;
        for (uint64_t v = base + first; v + per_beam <= base + end && v + per_beam <= data->values.size(); v += per_beam) {
            const float* beam = data->values.data() + v;
            const float* point = beam + (sensor.report_distance ? 1 : 0);
            // A miss reports the no-hit distance, or a zero point without distances.
            const bool hit = sensor.report_distance ? beam[0] != sensor.no_hit_distance
                                                    : (point[0] != 0.0f || point[1] != 0.0f || point[2] != 0.0f);
            if (hit) cloud.points.push_back({point[0], point[1], point[2]});
        }
        clouds.push_back(std::move(cloud));
    }
    return clouds;
}

void UpdateLidarPoints::apply(ServiceWorld& world) {
    auto* shown = world.resource<RenderLidarPoints>();
    if (shown == nullptr) velor_utils::fatal("lidar point update system params should be valid");
    shown->clouds = clouds ? std::move(*clouds) : std::vector<LidarCloud>{};
    ++shown->revision;
}

}  // namespace velor_render::lidar
