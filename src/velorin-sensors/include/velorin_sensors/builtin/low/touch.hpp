#pragma once
// Touch sensors: the total normal contact force on the volume of a site,
// counted for the contacts of the site link's colliders whose normal line
// through the contact point crosses the site volume.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/multibody/site.hpp"
#include "velorin_sensors/low/model.hpp"

namespace velorin_sensors::builtin::low::touch {

using SiteShape = korvane_scene_descriptor::multibody::site::SiteShape;

struct TouchSensor {
    velorin_sensors::low::model::SiteLocation location;
    std::vector<uint64_t> colliders;  // of the site's link (or the world), in geometry order
    std::array<float, 3> size{};
    SiteShape shape = SiteShape::Sphere;
};

class TouchSensorBatch final : public velorin_sensors::low::model::SensorBatchImpl<TouchSensorBatch, TouchSensor> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::builtin::low::touch::TouchSensorBatch";
    uint8_t compute_flags = 0;  // 0x10 per record, 0x02 with a frame location

    static uint64_t value_length(const TouchSensor&) { return 1; }
    void add(TouchSensor record);
    void compute_sensor_values(velorin_sensors::low::model::SensorComputeContext& context) const override;
    uint8_t get_prev_compute_flags() const override { return compute_flags; }
    uint8_t sensor_stage() const override;
};

}  // namespace velorin_sensors::builtin::low::touch
