#pragma once
// Poses and velocities of the sensor frames from their links'.

#include <span>

#include "velorin_sensors/low/model.hpp"

namespace velorin_sensors::low::frame {

using model::MotionVector;
using model::PluckerTransform;
using model::SensorFrame;

// World pose of each frame: R = R_k·R_l, p = p_k + R_k·p_l. out has one entry per frame.
void compute_frame_transforms(std::span<const SensorFrame> frames, std::span<const PluckerTransform> links,
                              std::span<PluckerTransform> out);
// Velocity of each frame in its own coordinates from the link velocities (link coordinates).
void compute_frame_local_vels(std::span<const SensorFrame> frames, std::span<const MotionVector> links,
                              std::span<MotionVector> out);
// World-aligned velocities: both parts rotated by the frame's world rotation.
void compute_frame_global_vels(std::span<const MotionVector> local_vels, std::span<const PluckerTransform> transforms,
                               std::span<MotionVector> out);

}  // namespace velorin_sensors::low::frame
