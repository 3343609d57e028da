#pragma once
// Contact sensors: the contacts of the step between two sets of colliders,
// their count and, per slot, the force, torque, distance, position, normal
// and tangent of selected contacts, or of their sum (NetForce).

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "velorin_sensors/low/contacts.hpp"
#include "velorin_sensors/low/model.hpp"

namespace velorin_sensors::builtin::low::contact {

enum class ContactReduce : uint8_t { None_, MinDist, MaxForce, NetForce };

struct ContactSensor {
    // (a, b) with a != b, sorted and unique; a is the sensor's own side.
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    uint64_t max_num = 1;
    ContactReduce reduce = ContactReduce::None_;
    bool found = false;
    bool force = false;
    bool torque = false;
    bool dist = false;
    bool pos = false;
    bool normal = false;
    bool tangent = false;

    uint64_t values_per_slot() const;
    uint64_t slots() const { return reduce == ContactReduce::NetForce ? 1 : max_num; }
};

// A selected contact: where it stands in the collection and which collider the sensor sees first.
struct Candidate {
    float key = 0.0f;
    uint32_t position = 0;
    uint32_t contact = 0;
    uint64_t first = 0;

    bool operator<(const Candidate& other) const {
        return key < other.key || (key == other.key && position < other.position);
    }
};

// The summed contacts of one sensor, each turned to the sensor's collider order, into values.
void compute_net_force(const ContactSensor& sensor, const velorin_sensors::low::contacts::ContactReader& contacts,
                       const velorin_sensors::low::contacts::ContactIndex& by_pair, std::span<float> values);
// The selected contacts of one sensor, one per slot.
void compute_reduce_sensor_values(const ContactSensor& sensor,
                                  const velorin_sensors::low::contacts::ContactReader& contacts,
                                  const velorin_sensors::low::contacts::ContactIndex& by_pair, std::span<float> values,
                                  std::vector<Candidate>& candidates);

class ContactSensorBatch final
    : public velorin_sensors::low::model::SensorBatchImpl<ContactSensorBatch, ContactSensor> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::builtin::low::contact::ContactSensorBatch";
    static uint64_t value_length(const ContactSensor& s) { return (s.found ? 1 : 0) + s.slots() * s.values_per_slot(); }
    void compute_sensor_values(velorin_sensors::low::model::SensorComputeContext& context) const override;
    uint8_t get_prev_compute_flags() const override {
        return velorin_sensors::low::model::compute_flags::kContactForces;
    }
    uint8_t sensor_stage() const override { return velorin_sensors::low::model::sensor_stage::kDynamics; }
};

}  // namespace velorin_sensors::builtin::low::contact
