// Touch and contact sensors: a box resting on the ground, and hand-made
// contact sets for the reductions and the collider order.

#include <gtest/gtest.h>

#include "support.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_sensors/builtin/low/contact.hpp"

namespace velorin_sensors_test {
namespace {

namespace ks = kvr::sensor;
namespace contact = velorin_sensors::builtin::low::contact;
using velorin_sensors::low::contacts::ContactIndex;
using velorin_sensors::low::contacts::ContactReader;

// The box has half-size 0.1 and its centre at height 0.1, so it starts just touching the floor.
// Its bottom corners lie about 0.141 from the middle of the face. The "disc" radius of 0.15 and
// the "bottom" half-size of 0.11 take them in; the 0.02 radius of "pill" and the 0.05 of "ball" do
// not.
constexpr std::string_view kRestingBox = R"(
<mujoco><worldbody>
  <geom name="floor" type="plane" size="5 5 0.1"/>
  <body name="box" pos="0 0 0.1"><freejoint/><geom name="box" type="box" size="0.1 0.1 0.1" mass="2"/>
    <site name="bottom" type="box" pos="0 0 -0.1" size="0.11 0.11 0.02"/>
    <site name="beside" type="sphere" pos="0.5 0 0" size="0.05"/>
    <site name="disc" type="cylinder" pos="0 0 -0.1" size="0.15 0.02"/>
    <site name="pill" type="capsule" pos="0 0 -0.1" size="0.02 0.15"/>
    <site name="ball" type="sphere" pos="0 0 -0.1" size="0.05"/></body>
</worldbody></mujoco>)";

TEST(TouchAndContactSensors, BoxRestingOnTheGroundWeighsItsWeight) {
    auto world = load(kRestingBox);
    world.sensors.touch.push_back({"touch", "bottom"});
    // Each of these sensors is named after its site, so the loops below can use one string for
    // both.
    for (const char* site : {"beside", "disc", "pill", "ball"}) world.sensors.touch.push_back({site, site});
    const ks::ContactSensorReport report{.found = true, .force = true, .normal = true};
    namespace cm = ks::contact_match;
    world.sensors.contact.push_back(
        {"box_on_floor", cm::GeomPair{{"box", "floor"}}, 1, report, ks::ContactSensorReduce::NetForce});
    world.sensors.contact.push_back(
        {"floor_under_box", cm::GeomPair{{"floor", "box"}}, 1, report, ks::ContactSensorReduce::NetForce});
    SensorWorld w(compile(world, true));
    // Many steps let the contact settle, since only at rest does the contact force equal the
    // weight.
    w.step(500);
    const float weight = 2.0f * 9.81f;
    EXPECT_NEAR(w.sensor("touch")[0], weight, 0.01f * weight);
    // The corners touch: a flat disc under the box holds them, a thin upright pill
    // or a small ball under its middle does not, nor a ball beside it.
    EXPECT_NEAR(w.sensor("disc")[0], weight, 0.01f * weight);
    for (const char* site : {"beside", "pill", "ball"}) EXPECT_EQ(w.sensor(site)[0], 0.0f) << site;
    // The same force whichever collider comes first; the normal turns with the order.
    const auto down = w.sensor("box_on_floor");
    const auto up = w.sensor("floor_under_box");
    // One found count, three force values and three normal values, in that order: index 0, 1 to 3
    // and 4 to 6.
    ASSERT_EQ(down.size(), 7u);
    EXPECT_GE(down[0], 1.0f);
    EXPECT_EQ(down[0], up[0]);
    // The first force value lies along the normal, so it is positive for both orders although the
    // normals point opposite ways.
    EXPECT_NEAR(down[1], weight, 0.01f * weight);
    EXPECT_NEAR(up[1], weight, 0.01f * weight);
    expect_values({down[4], down[5], down[6]}, {0, 0, -1}, 1e-4f, "down");
    expect_values({up[4], up[5], up[6]}, {0, 0, 1}, 1e-4f, "up");
}

// Contacts written straight into a world of a two-collider model.
struct HandContacts {
    // data is built from model, which works because model is declared first and members are
    // initialised in declaration order. The contact set starts empty, so what a test reads is
    // exactly what it added.
    HandContacts() : model(compile(load(kRestingBox))), data(velorin_hl::data::make_data(model)) {
        dt = model.get<velorin_core::model::Options>().timestep;
        data.insert(velorin_collision::ContactSet{});
    }
    // A contact between a and b with normal n (a toward b) and force f along n.
    void add(uint32_t a, uint32_t b, Vec3 n, float f, float distance, Vec3 position = Vec3::zero()) {
        velorin_collision::Contact c;
        c.collider_a = a;
        c.collider_b = b;
        c.normal = n;
        c.distance = distance;
        c.position = position;
        auto& set = data.get_mut<velorin_collision::ContactSet>();
        velorin_collision::ActiveContact active;
        // The indices are taken from the array sizes before the matching push_back, so each push
        // must stay after the line that reads its size. Contacts and active entries grow together,
        // one of each per call.
        active.contact_index = set.contacts.size();
        active.first_axis = static_cast<uint32_t>(set.axis_rows.size());
        set.axis_rows.push_back(0);  // the normal's row
        set.axis_impulses.push_back(0.0f);
        set.contact_to_active.push_back(set.active.size());
        set.active.push_back(active);
        set.force.push_back(n * f);
        set.torque.push_back(Vec3::zero());
        set.contacts.push_back(c);
    }
    // Evaluates a sensor on the contacts added so far, without running a step. The pair index is
    // rebuilt on each call, so a test may add contacts between two evaluations.
    std::vector<float> evaluate(const contact::ContactSensor& sensor) {
        const ContactReader reader(model, data);
        ContactIndex by_pair;
        by_pair.build_by_pair(reader);
        // The evaluated functions write what follows the found count, so its slot is left out of
        // the buffer.
        std::vector<float> values(contact::ContactSensorBatch::value_length(sensor) - (sensor.found ? 1 : 0), 0.0f);
        std::vector<contact::Candidate> candidates;
        if (sensor.reduce == contact::ContactReduce::NetForce) {
            contact::compute_net_force(sensor, reader, by_pair, values);
        } else {
            contact::compute_reduce_sensor_values(sensor, reader, by_pair, values, candidates);
        }
        return values;
    }
    velorin_core::model::Model model;
    velorin_core::data::InstanceState data;
    float dt = 0.0f;
};

// Watches the pair 0 then 1, and this order fixes which way normals are reported. The caller
// switches on the quantities it wants.
contact::ContactSensor sensor_of(contact::ContactReduce reduce, uint64_t max_num) {
    contact::ContactSensor s;
    s.pairs = {{0, 1}};
    s.reduce = reduce;
    s.max_num = max_num;
    return s;
}

// The x positions 1, 2 and 3 tell the contacts apart. The second and third tie in both force and
// distance, so the order among equals is tested as well as the choice.
TEST(ContactSensorReductions, SelectAndOrderContactsAsTheModeSays) {
    const Vec3 z{{0, 0, 1}};
    HandContacts hand;
    hand.add(0, 1, z, 1.0f, 0.1f, Vec3{{1, 0, 0}});
    hand.add(0, 1, z, 3.0f, -0.2f, Vec3{{2, 0, 0}});
    hand.add(0, 1, z, 3.0f, -0.2f, Vec3{{3, 0, 0}});
    struct Case {
        const char* what;
        contact::ContactReduce reduce;
        uint64_t max_num;
        std::vector<float> want;  // dist, then pos x of each slot
    };
    const Case cases[] = {
        {"largest forces, ties in collection order", contact::ContactReduce::MaxForce, 2, {-0.2f, 2, -0.2f, 3}},
        {"nearest, ties in collection order", contact::ContactReduce::MinDist, 2, {-0.2f, 2, -0.2f, 3}},
        {"the first ones", contact::ContactReduce::None_, 2, {0.1f, 1, -0.2f, 2}},
        {"slots beyond the contacts stay zero", contact::ContactReduce::None_, 4, {0.1f, 1, -0.2f, 2, -0.2f, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        auto s = sensor_of(c.reduce, c.max_num);
        s.dist = true;
        s.pos = true;
        const auto values = hand.evaluate(s);
        std::vector<float> got;
        for (size_t slot = 0; slot < c.max_num; ++slot) {
            // A slot holds one distance and three position values, so slots start 4 apart and the
            // x coordinate follows the distance.
            got.push_back(values[4 * slot]);
            got.push_back(values[4 * slot + 1]);
        }
        expect_values(got, c.want, 1e-6f, c.what);
    }
}

TEST(ContactSensorReductions, ContactsStoredTheOtherWayRoundAreTurnedToTheSensorsOrder) {
    const Vec3 z{{0, 0, 1}};
    HandContacts hand;
    // Stored from 1 to 0 with distance -0.01 and normal -z, so the position moves by -0.01 × -1 =
    // 0.01, from 0.5 to the expected 0.51.
    hand.add(1, 0, -1.0f * z, 4.0f, -0.01f, Vec3{{0, 0, 0.5f}});
    auto s = sensor_of(contact::ContactReduce::None_, 1);
    s.force = s.pos = s.normal = true;
    // force in the stored normal's frame; position moved across the gap; normal turned
    expect_values(hand.evaluate(s), {4, 0, 0, 0, 0, 0.51f, 0, 0, 1}, 1e-6f);

    // The net force of one pair's contacts, stored in both orders, adds up.
    hand.add(0, 1, z, 6.0f, -0.03f, Vec3{{0, 0, 0.3f}});
    // The forces add to 4 + 6 = 10. The distance is the plain mean, (-0.01 - 0.03) / 2 = -0.02,
    // not weighted by force. The position uses the stored 0.5, not the shifted 0.51.
    auto net = sensor_of(contact::ContactReduce::NetForce, 1);
    net.force = net.dist = net.pos = net.normal = true;
    // pos is force-weighted: (4·0.5 + 6·0.3) / 10
    expect_values(hand.evaluate(net), {10, 0, 0, -0.02f, 0, 0, 0.38f, 0, 0, 1}, 1e-6f);
}

TEST(ContactSensorReductions, ContactsWithoutForceRowsCountButAddNoForce) {
    HandContacts hand;
    hand.add(0, 1, Vec3{{0, 0, 1}}, 2.0f, 0.0f);
    // Without a row the force of 2 stored for this contact must be ignored. The net normal is then
    // expected as zeros too.
    hand.data.get_mut<velorin_collision::ContactSet>().axis_rows[0] = velorin_collision::kNoRow;
    auto net = sensor_of(contact::ContactReduce::NetForce, 1);
    net.force = net.normal = true;
    expect_values(hand.evaluate(net), {0, 0, 0, 0, 0, 0}, 0.0f);
    auto max = sensor_of(contact::ContactReduce::MaxForce, 1);
    max.force = true;
    // The stored distance is 0, so the fourth expected value is zero for that reason and not for
    // want of a row.
    max.dist = true;
    expect_values(hand.evaluate(max), {0, 0, 0, 0}, 0.0f);
}

}  // namespace
}  // namespace velorin_sensors_test
