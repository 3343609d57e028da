/*
 * Each record yields a single float whichever quantity it selects, so sensor i's value lies at
 * offset i of the batch's block.
 */
#pragma once
// Joint sensors: the first position or velocity coordinate of a joint.

#include <cstdint>
#include <string_view>

#include "velorin_sensors/low/model.hpp"

namespace velorin_sensors::builtin::low::joint {

inline constexpr std::string_view kDofKinematicsRequired = "DofKinematics is required";

enum class JointQuantity : uint8_t { Position, Velocity };

struct JointSensor {
    uint64_t joint = 0;  // low-level joint index
    JointQuantity quantity = JointQuantity::Position;
};

class JointSensorBatch final : public velorin_sensors::low::model::SensorBatchImpl<JointSensorBatch, JointSensor> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::builtin::low::joint::JointSensorBatch";
    // Both push and recompute size the block from this, so three records give the ranges [0, 1),
    // [1, 2) and [2, 3).
    static uint64_t value_length(const JointSensor&) { return 1; }
    void compute_sensor_values(velorin_sensors::low::model::SensorComputeContext& context) const override;
    // No flag is set: this batch requests no frame, link acceleration or contact force work.
    uint8_t get_prev_compute_flags() const override { return 0; }
    uint8_t sensor_stage() const override { return velorin_sensors::low::model::sensor_stage::kKinematics; }
};

}  // namespace velorin_sensors::builtin::low::joint
