// A steady step of a crate carried by a belt allocates nothing: the surface
// velocities keep their storage with the thread. Global operator new is
// replaced (counting_allocator.hpp), so this file is an executable of its own.

#include <gtest/gtest.h>

#include "belt_scene.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_fixtures/counting_allocator.hpp"

namespace velorin_conveyor::test {
namespace {

TEST(ConveyorStepAllocation, ASteadyBeltStepAllocatesNothing) {
    auto model = belt_scene("1 0 0", 1.0f, true);
    ASSERT_TRUE(model.has_value()) << model.error().display();
    velorin_fixtures::SteppedScene scene(std::move(*model));
    scene.kinematics().vel[drive_dof(scene.model)] = 0.5f;
    scene.step(500);  // 1 s: carried along, every scratch array at its size
    velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kThisThread);
    scene.step(50);
    EXPECT_EQ(count.stop(), 0);
    EXPECT_FALSE(scene.data.get<velorin_collision::ContactSet>().contacts.empty());
}

}  // namespace
}  // namespace velorin_conveyor::test
