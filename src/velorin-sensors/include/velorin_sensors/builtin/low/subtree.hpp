#pragma once
// Subtree sensors: centre of mass, centre-of-mass velocity and angular
// momentum (about that centre) of the links below a link, in world axes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/vec.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_sensors/low/model.hpp"

namespace velorin_sensors::builtin::low::subtree {

using korvane_math::Vec3;

enum class SubtreeQuantity : uint8_t { Com, LinVel, AngMom };

struct SubtreeSensor {
    velorin_sensors::low::model::RefTo reference = velorin_sensors::low::model::RefTo::world();
    uint64_t link = 0;  // low link
    SubtreeQuantity quantity = SubtreeQuantity::Com;
};

// What the computers read, each from the world when it has its own copy.
struct SubtreeInputs {
    const velorin_core::model::LowPhyScene& scene;
    std::span<const float> subtree_masses;
    std::span<const korvane_math::spatial::RigidBodyInertia> inertias;
    std::span<const velorin_sensors::low::model::PluckerTransform> transforms;
    std::span<const velorin_sensors::low::model::MotionVector> velocities;
};

// Per low link, the subtree's centre of mass; zero for a subtree without mass.
void compute_subtree_com(const SubtreeInputs& in, std::vector<Vec3>& com);
// Per low link, the subtree's centre-of-mass velocity and its angular momentum
// about its centre of mass. Links without mass carry no momentum and are
// skipped; a subtree without mass reports zeros.
void compute_subtree_vel(const SubtreeInputs& in, std::span<const Vec3> com, std::vector<Vec3>& lin_vel,
                         std::vector<Vec3>& ang_mom, std::vector<Vec3>& scratch_x, std::vector<Vec3>& scratch_u);

class SubtreeSensorBatch final
    : public velorin_sensors::low::model::SensorBatchImpl<SubtreeSensorBatch, SubtreeSensor> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::builtin::low::subtree::SubtreeSensorBatch";
    static uint64_t value_length(const SubtreeSensor&) { return 3; }
    void compute_sensor_values(velorin_sensors::low::model::SensorComputeContext& context) const override;
    uint8_t get_prev_compute_flags() const override { return 0; }
    uint8_t sensor_stage() const override { return velorin_sensors::low::model::sensor_stage::kKinematics; }
};

}  // namespace velorin_sensors::builtin::low::subtree
