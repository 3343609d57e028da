/*
 * Generates lidar beam directions from an index, presets the values of beams that hit nothing, and
 * keeps each raycast sensor paired with the provider of its beams. The work plan is built from
 * both lists, so it has to be finalised after the last add.
 */
#include "velorin_sensors/builtin/low/raycast.hpp"

#include <cmath>

namespace velorin_sensors::builtin::low::raycast {

Vec3 beam_direction(float azimuth, float elevation) {
    const float a = azimuth * kDegree;
    const float e = elevation * kDegree;
    // Zero angles point along +Z, azimuth 90 along +X and elevation 90 along +Y.
    const Vec3 d{{std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e)}};
    return (1.0f / korvane_math::norm(d)) * d;
}

float sweep(float first, float last, uint64_t n, uint64_t j) {
    if (n == 1) return (first + last) * 0.5f;
    // A full circle divides by n so that the last beam does not repeat the first: 0 to 360 with n
    // = 4 gives 0, 90, 180, 270. A partial range includes both ends: -45 to 45 with n = 3 gives
    // -45, 0, 45.
    const uint64_t divisions = std::fabs(last - first) >= 360.0f ? n : n - 1;
    return first + (last - first) * (static_cast<float>(j) / static_cast<float>(divisions));
}

Beam GridBeamProvider::beam(uint64_t i) const {
    // Rows vary fastest: with vscan 4, beam 9 is column 2, row 1.
    const uint64_t column = i / vscan_;
    const uint64_t row = i % vscan_;
    return {Vec3::zero(),
            beam_direction(sweep(hrange_[0], hrange_[1], hscan_, column), sweep(vrange_[0], vrange_[1], vscan_, row))};
}

Beam RingsBeamProvider::beam(uint64_t i) const {
    const uint64_t rings = elevations_.size();
    return {Vec3::zero(), beam_direction(sweep(hrange_[0], hrange_[1], hscan_, i / rings), elevations_[i % rings])};
}

void clear_lidar_sensor_values(std::span<float> values, const RaycastSensor& sensor) {
    const uint64_t per_beam = sensor.values_per_beam();
    if (per_beam == 0) return;
    for (uint64_t beam = 0; beam < values.size() / per_beam; ++beam) {
        float* out = values.data() + beam * per_beam;
        if (sensor.report_distance) *out++ = sensor.no_hit_distance;
        for (int k = 0; k < (sensor.report_point ? 3 : 0) + (sensor.report_normal ? 3 : 0); ++k) *out++ = 0.0f;
    }
}

RaycastSensorBatch::RaycastSensorBatch(const RaycastSensorBatch& other)
    : SensorBatchImpl(other), work_plan(other.work_plan) {
    providers.reserve(other.providers.size());
    // Providers are held by unique pointers, so a copied batch needs clones.
    for (const auto& provider : other.providers) providers.push_back(provider->clone());
}

void RaycastSensorBatch::add(RaycastSensor record, std::unique_ptr<BeamProvider> provider) {
    push(std::move(record));
    providers.push_back(std::move(provider));
}

void RaycastSensorBatch::finalize_work_plan(float timestep) {
    work_plan = velorin_sensors::low::work_plan::WorkPlan::build(batch.sensors, providers, timestep);
}

}  // namespace velorin_sensors::builtin::low::raycast
