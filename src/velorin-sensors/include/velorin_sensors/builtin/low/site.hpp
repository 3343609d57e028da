#pragma once
// Frame sensors: position, orientation, velocities and axes of a frame
// (kinematics stage), and its linear acceleration (dynamics stage).

#include <cstdint>
#include <string_view>

#include "velorin_sensors/low/model.hpp"

namespace velorin_sensors::builtin::low::site {

using velorin_sensors::low::model::RefTo;
using velorin_sensors::low::model::SensorComputeContext;
using velorin_sensors::low::model::SiteLocation;

inline constexpr std::string_view kLinkAccelerationsRequired = "Link accelerations are required";

// Quantity codes of SiteKinematicsSensor.
enum class FrameQuantity : uint8_t { Position, Quaternion, LinearVelocity, AngularVelocity, XAxis, YAxis, ZAxis };

struct SiteKinematicsSensor {
    SiteLocation location;
    RefTo reference;
    FrameQuantity quantity = FrameQuantity::Position;
};

struct SiteDynamicsSensor {
    SiteLocation location;
    RefTo reference;
};

class SiteKinematicsSensorBatch final
    : public velorin_sensors::low::model::SensorBatchImpl<SiteKinematicsSensorBatch, SiteKinematicsSensor> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::builtin::low::site::SiteKinematicsSensorBatch";
    uint8_t compute_flags = 0;  // 0x02 per record, 0x0E with a velocity

    static uint64_t value_length(const SiteKinematicsSensor& s) {
        return s.quantity == FrameQuantity::Quaternion ? 4 : 3;
    }
    // Adds the record and the frame work it needs.
    void add(SiteKinematicsSensor record);
    void compute_sensor_values(SensorComputeContext& context) const override;
    uint8_t get_prev_compute_flags() const override { return compute_flags; }
    uint8_t sensor_stage() const override;
};

class SiteDynamicsSensorBatch final
    : public velorin_sensors::low::model::SensorBatchImpl<SiteDynamicsSensorBatch, SiteDynamicsSensor> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::builtin::low::site::SiteDynamicsSensorBatch";

    static uint64_t value_length(const SiteDynamicsSensor&) { return 3; }
    void compute_sensor_values(SensorComputeContext& context) const override;
    uint8_t get_prev_compute_flags() const override;
    uint8_t sensor_stage() const override;
};

}  // namespace velorin_sensors::builtin::low::site
