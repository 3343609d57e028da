#pragma once
// Per-world sensor values and the sensor-frame kinematics of a step.

#include <string_view>
#include <vector>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/data/pipeline_data.hpp"

namespace velorin_sensors::low::data {

using korvane_math::spatial::MotionVector;
using korvane_math::spatial::transform::PluckerTransform;

// All sensor values of one world, batch after batch.
class SensorData final : public velorin_core::data::DataImpl<SensorData> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::low::data::SensorData";
    std::vector<float> values;
};

// Poses and velocities of the sensor frames at the start of a step; lists the
// compute flags do not ask for keep whatever they held.
class SensorFrameKinematics final : public velorin_core::data::PipelineDataImpl<SensorFrameKinematics> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::low::data::SensorFrameKinematics";
    std::vector<PluckerTransform> transforms;
    std::vector<MotionVector> local_vels;   // frame coordinates
    std::vector<MotionVector> global_vels;  // world-aligned, of the frame origin
};

}  // namespace velorin_sensors::low::data
