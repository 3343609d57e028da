// Bodies piled at one point: the memory of their first step follows their
// contacts, which grow with the bodies (a sphere keeps 16), not with the
// square of the bodies. Global operator new is replaced
// (counting_allocator.hpp), so this file is an executable of its own.

#include <gtest/gtest.h>

#include <string>

#include "loaded_scene.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_fixtures/counting_allocator.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"

namespace velorin_test {
namespace {

std::string spheres_at_one_point(int count) {
    std::string bodies;
    for (int k = 0; k < count; ++k) bodies += R"(<body><freejoint/><geom type="sphere" size="0.01"/></body>)";
    return "<mujoco><worldbody>" + bodies + "</worldbody></mujoco>";
}

struct FirstStep {
    double bytes;
    double contacts;
};

FirstStep first_step_of_pile(int spheres) {
    velorin_fixtures::SteppedScene world(load_scene(spheres_at_one_point(spheres)));
    const velorin_fixtures::PeakAllocation peak;
    world.step();
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    return {static_cast<double>(peak.stop()), static_cast<double>(set.contacts.size())};
}

TEST(PileMemory, AFirstStepTakesMemoryByItsContacts) {
    // Four times the spheres make four times the contacts and sixteen times the pairs: a
    // contact of the larger pile may take no more than a quarter more at the peak (the
    // smaller one carries more of the step's fixed cost in each of its contacts).
    const FirstStep small = first_step_of_pile(500);
    const FirstStep large = first_step_of_pile(2000);
    ASSERT_GT(small.contacts, 0.0);
    EXPECT_GT(large.contacts, 3.5 * small.contacts);
    const double small_per_contact = small.bytes / small.contacts;
    const double large_per_contact = large.bytes / large.contacts;
    SCOPED_TRACE(::testing::Message() << "bytes a contact at the peak: " << small_per_contact << " of "
                                      << small.contacts << " contacts, " << large_per_contact << " of "
                                      << large.contacts);
    EXPECT_LT(large_per_contact, 1.25 * small_per_contact);
}

}  // namespace
}  // namespace velorin_test
