/*
 * Computes contact sensor values by looking up the contacts of each sensor's collider pairs and
 * writing them as packed slots of floats. The batch builds one pair index per call and shares it,
 * with a scratch candidate list, among its sensors. A sensor then either sums its contacts into
 * one net slot or picks up to `max_num` contacts and writes a slot for each. Slots that receive no
 * contact are not touched, so the output block must be cleared beforehand.
 */
#include "velorin_sensors/builtin/low/contact.hpp"

#include <algorithm>
#include <cmath>

#include "velorin_core/math/orthogonal.hpp"

namespace velorin_sensors::builtin::low::contact {

namespace {

using korvane_math::Vec3;
using velorin_sensors::low::contacts::ContactIndex;
using velorin_sensors::low::contacts::ContactReader;
using velorin_sensors::low::contacts::ContactView;

// Writes the enabled fields of one slot in layout order.
class SlotWriter {
public:
    SlotWriter(std::span<float> values) : values_(values) {}
    // A disabled field takes no room and does not advance the position. With force and dist
    // enabled, force fills 0 to 2 and dist goes to 3, so the order of the put calls defines the
    // layout.
    void put3(bool enabled, const Vec3& v) {
        if (!enabled) return;
        for (size_t k = 0; k < 3; ++k) values_[at_ + k] = v[k];
        at_ += 3;
    }
    void put1(bool enabled, float v) {
        if (!enabled) return;
        values_[at_++] = v;
    }

private:
    std::span<float> values_;
    size_t at_ = 0;
};

// Visits the contacts of every pair, pairs in set order, contacts in stored order.
template <class Visit>
void for_each_match(const ContactSensor& sensor, const ContactIndex& by_pair, Visit&& visit) {
    for (const auto& [a, b] : sensor.pairs) {
        for (const auto& [key, contact] : by_pair.find(ContactIndex::pair_key(a, b))) {
            // A false from the visitor ends the walk over all pairs, not just the current one. The
            // pair's first collider is passed along so that the visitor can tell which way round
            // the contact is stored.
            if (!visit(contact, a)) return;
        }
    }
}

}  // namespace

// Must agree with the put calls in both compute functions, because slots are cut from the output
// at multiples of this size.
uint64_t ContactSensor::values_per_slot() const {
    return (force ? 3 : 0) + (torque ? 3 : 0) + (dist ? 1 : 0) + (pos ? 3 : 0) + (normal ? 3 : 0) + (tangent ? 3 : 0);
}

void compute_net_force(const ContactSensor& sensor, const ContactReader& contacts, const ContactIndex& by_pair,
                       std::span<float> values) {
    uint64_t count = 0;
    Vec3 normals = Vec3::zero(), forces = Vec3::zero(), torques = Vec3::zero(), weighted = Vec3::zero();
    float weight = 0.0f, distances = 0.0f;
    for_each_match(sensor, by_pair, [&](uint32_t index, uint64_t first) {
        const ContactView c = contacts[index];
        // Contacts without a force are left out of the count as well, so they do not affect the
        // mean distance either.
        if (!c.has_force) return true;
        // Turned so that the sensor's own collider comes first.
        const float sign = c.collider_a == first ? 1.0f : -1.0f;
        ++count;
        normals += sign * c.normal;
        forces += sign * c.force;
        torques += sign * c.torque;
        const float magnitude = korvane_math::norm(c.force);
        weight += magnitude;
        // The position is a force-weighted mean: magnitudes 1 and 3 at x = 0 and x = 4 give (0 +
        // 12) / 4 = 3.
        weighted += magnitude * c.position;
        distances += c.distance;
        return true;
    });
    if (count == 0) return;
    const Vec3 n = (1.0f / korvane_math::norm(normals)) * normals;
    const auto [t1, t2] = velorin_core::math::generate_orthogonal_unit_vectors(n);
    SlotWriter out(values);
    // Sums are collected in world axes and projected at the end, since the common normal is known
    // once all contacts are added.
    out.put3(sensor.force, Vec3{{dot(forces, n), dot(forces, t1), dot(forces, t2)}});
    out.put3(sensor.torque, Vec3{{dot(torques, n), dot(torques, t1), dot(torques, t2)}});
    out.put1(sensor.dist, distances / static_cast<float>(count));
    out.put3(sensor.pos, (1.0f / weight) * weighted);
    out.put3(sensor.normal, n);
    out.put3(sensor.tangent, t1);
}

void compute_reduce_sensor_values(const ContactSensor& sensor, const ContactReader& contacts,
                                  const ContactIndex& by_pair, std::span<float> values,
                                  std::vector<Candidate>& candidates) {
    candidates.clear();
    if (sensor.max_num == 0) return;
    for_each_match(sensor, by_pair, [&](uint32_t index, uint64_t first) {
        const ContactView c = contacts[index];
        // Sorting is ascending, so the best candidate needs the smallest key. Forces of size 3 and
        // 5 get -9 and -25, which puts the stronger first; squaring keeps the order without a
        // square root.
        float key = 0.0f;
        if (sensor.reduce == ContactReduce::MinDist) key = c.distance;
        if (sensor.reduce == ContactReduce::MaxForce) key = -dot(c.force, c.force);
        candidates.push_back({key, static_cast<uint32_t>(candidates.size()), index, first});
        // Without a reduction the walk can stop as soon as `max_num` contacts are held. With one,
        // all matches must be gathered, because the best may come last.
        return sensor.reduce != ContactReduce::None_ || candidates.size() < sensor.max_num;
    });
    // Ties keep the collection order: the position breaks them.
    if (sensor.reduce != ContactReduce::None_) std::sort(candidates.begin(), candidates.end());
    const size_t kept = std::min<size_t>(candidates.size(), sensor.max_num);
    const uint64_t per_slot = sensor.values_per_slot();
    for (size_t s = 0; s < kept; ++s) {
        const ContactView c = contacts[candidates[s].contact];
        const bool same = c.collider_a == candidates[s].first;
        const auto tangents = velorin_core::math::generate_orthogonal_unit_vectors(c.normal);
        const Vec3& t1 = tangents.first;
        const Vec3& t2 = tangents.second;
        // Components are taken in the stored contact's frame, normal first. `same` is not needed
        // for the normal component: negating both force and normal leaves their dot product
        // unchanged.
        const auto in_frame = [&](const Vec3& v) { return Vec3{{dot(c.normal, v), dot(t1, v), dot(t2, v)}}; };
        SlotWriter out(values.subspan(s * per_slot, per_slot));
        out.put3(sensor.force, c.has_force ? in_frame(c.force) : Vec3::zero());
        out.put3(sensor.torque, c.has_force ? in_frame(c.torque) : Vec3::zero());
        out.put1(sensor.dist, c.distance);
        // For a contact stored the other way round, the point moves along the stored normal by the
        // signed distance: z = 0.5 with normal (0, 0, 1) and distance -0.02 becomes 0.48.
        out.put3(sensor.pos, same ? c.position : c.position + c.distance * c.normal);
        out.put3(sensor.normal, same ? c.normal : -c.normal);
        out.put3(sensor.tangent, same ? t1 : -t1);
    }
}

void ContactSensorBatch::compute_sensor_values(velorin_sensors::low::model::SensorComputeContext& context) const {
    const ContactReader contacts(context.model, context.data);
    if (batch.sensors.empty() || !contacts.present()) return;  // the block is already cleared
    auto by_pair = context.pools.take<ContactIndex>();
    by_pair->build_by_pair(contacts);
    auto candidates = context.pools.take<std::vector<Candidate>>();
    for (size_t i = 0; i < batch.sensors.size(); ++i) {
        const ContactSensor& s = batch.sensors[i];
        const auto [start, end] = batch.range(i);
        std::span<float> values = context.values.subspan(start, end - start);
        if (s.found) {
            uint64_t count = 0;
            // The count covers every match, including contacts without a force and those beyond
            // `max_num`.
            for (const auto& [a, b] : s.pairs) count += by_pair->find(ContactIndex::pair_key(a, b)).size();
            values[0] = static_cast<float>(count);
            // The count occupies the first float, so the slots start one further on.
            values = values.subspan(1);
        }
        if (s.reduce == ContactReduce::NetForce) {
            compute_net_force(s, contacts, *by_pair, values);
        } else {
            compute_reduce_sensor_values(s, contacts, *by_pair, values, *candidates);
        }
    }
}

}  // namespace velorin_sensors::builtin::low::contact
