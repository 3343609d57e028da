#pragma once
// Lidars: beam patterns, the compiled record, its batch (values written by
// the lidar stage alone) and the beam arithmetic of a scan.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_sensors/low/model.hpp"
#include "velorin_sensors/low/work_plan.hpp"

namespace velorin_sensors::builtin::low::raycast {

using korvane_math::Vec3;

// π/180 as a float.
inline constexpr float kDegree = 0.017453292f;

// A ray in the sensor frame.
struct Beam {
    Vec3 origin = Vec3::zero();
    Vec3 direction = Vec3::unit(2);
};

// Unit direction of azimuth a and elevation e (degrees): (0, 0) is +z,
// positive azimuth turns toward +x, positive elevation toward +y.
Vec3 beam_direction(float azimuth, float elevation);
// Sample j of n between first and last; a full circle does not repeat its first sample.
float sweep(float first, float last, uint64_t n, uint64_t j);

// A beam pattern: phase_step_count() steps of beams_per_phase_step()
// consecutive beams cover every beam once.
class BeamProvider {
public:
    virtual ~BeamProvider() = default;
    virtual std::unique_ptr<BeamProvider> clone() const = 0;
    virtual uint64_t len() const = 0;
    bool is_empty() const { return len() == 0; }
    virtual Beam beam(uint64_t i) const = 0;
    virtual uint64_t phase_step_count() const = 0;
    virtual uint64_t beams_per_phase_step() const = 0;
};

// Columns of vscan beams, column-major.
class GridBeamProvider final : public BeamProvider {
public:
    GridBeamProvider(uint64_t hscan, uint64_t vscan, std::array<float, 2> hrange, std::array<float, 2> vrange)
        : hscan_(hscan), vscan_(vscan), hrange_(hrange), vrange_(vrange) {}
    std::unique_ptr<BeamProvider> clone() const override { return std::make_unique<GridBeamProvider>(*this); }
    uint64_t len() const override { return hscan_ * vscan_; }
    Beam beam(uint64_t i) const override;
    uint64_t phase_step_count() const override { return hscan_; }
    uint64_t beams_per_phase_step() const override { return vscan_; }

private:
    uint64_t hscan_, vscan_;
    std::array<float, 2> hrange_, vrange_;
};

// One beam per ring in each column.
class RingsBeamProvider final : public BeamProvider {
public:
    RingsBeamProvider(std::vector<float> elevations, uint64_t hscan, std::array<float, 2> hrange)
        : elevations_(std::move(elevations)), hscan_(hscan), hrange_(hrange) {}
    std::unique_ptr<BeamProvider> clone() const override { return std::make_unique<RingsBeamProvider>(*this); }
    uint64_t len() const override { return elevations_.size() * hscan_; }
    Beam beam(uint64_t i) const override;
    uint64_t phase_step_count() const override { return hscan_; }
    uint64_t beams_per_phase_step() const override { return elevations_.size(); }

private:
    std::vector<float> elevations_;
    uint64_t hscan_;
    std::array<float, 2> hrange_;
};

// Stored beams, one per phase step.
class ExplicitBeamProvider final : public BeamProvider {
public:
    explicit ExplicitBeamProvider(std::vector<Beam> beams) : beams_(std::move(beams)) {}
    std::unique_ptr<BeamProvider> clone() const override { return std::make_unique<ExplicitBeamProvider>(*this); }
    uint64_t len() const override { return beams_.size(); }
    Beam beam(uint64_t i) const override { return beams_.at(i); }
    uint64_t phase_step_count() const override { return beams_.size(); }
    uint64_t beams_per_phase_step() const override { return 1; }

private:
    std::vector<Beam> beams_;
};

struct RaycastSensor {
    std::optional<float> hz;                   // absent: the whole scan every step
    std::vector<uint64_t> excluded_colliders;  // ascending, unique
    uint64_t beams = 0;
    uint64_t frame = 0;  // into SensorModel.frames
    float cutoff = 0.0f;
    float no_hit_distance = -1.0f;
    bool inside_hit = false;
    bool report_distance = false;
    bool report_point = true;
    bool report_normal = false;

    // Values per beam: distance, point, normal as reported.
    uint64_t values_per_beam() const {
        return (report_distance ? 1 : 0) + (report_point ? 3 : 0) + (report_normal ? 3 : 0);
    }
};

// The no-hit values into every whole beam of values; a partial trailing beam is left alone.
void clear_lidar_sensor_values(std::span<float> values, const RaycastSensor& sensor);

class RaycastSensorBatch final
    : public velorin_sensors::low::model::SensorBatchImpl<RaycastSensorBatch, RaycastSensor> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::builtin::low::raycast::RaycastSensorBatch";

    RaycastSensorBatch() = default;
    RaycastSensorBatch(const RaycastSensorBatch& other);
    RaycastSensorBatch& operator=(const RaycastSensorBatch&) = delete;

    static uint64_t value_length(const RaycastSensor& s) { return s.beams * s.values_per_beam(); }
    void add(RaycastSensor record, std::unique_ptr<BeamProvider> provider);
    // Plans the beams of one step for this time step, replacing any plan.
    void finalize_work_plan(float timestep);

    // The lidar stage writes the values; the batch itself computes nothing.
    void compute_sensor_values(velorin_sensors::low::model::SensorComputeContext&) const override {}
    uint8_t get_prev_compute_flags() const override {
        return velorin_sensors::low::model::compute_flags::kFrameTransforms;
    }
    uint8_t sensor_stage() const override { return velorin_sensors::low::model::sensor_stage::kRaycast; }

    std::vector<std::unique_ptr<BeamProvider>> providers;
    std::optional<velorin_sensors::low::work_plan::WorkPlan> work_plan;
};

}  // namespace velorin_sensors::builtin::low::raycast
