// A step of a contact scene allocates nothing once the world has been
// stepped: the collision stage's and the contact rows' scratch stay with the
// thread, the contact set keeps its capacity. Global operator new is replaced
// (counting_allocator.hpp), so this file is an executable of its own.

#include <gtest/gtest.h>

#include "contact_worlds.hpp"
#include "loaded_scene.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_fixtures/counting_allocator.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"

namespace velorin_test {
namespace {

TEST(ContactStepAllocation, ASteadyContactStepAllocatesNothing) {
    // Ten boxes go through the grid, four through the exhaustive list.
    // A world with its own collider records and materials reads them in
    // place once its broad-phase bounds are built.
    struct Case {
        uint8_t solver;
        int boxes;
        bool own_colliders = false;
    };
    for (const Case& c : {Case{0, 10}, Case{0, 4}, Case{3, 10}, Case{3, 4}, Case{0, 10, true}}) {
        SCOPED_TRACE(::testing::Message() << "solver " << int(c.solver) << ", " << c.boxes << " boxes"
                                          << (c.own_colliders ? ", own colliders" : ""));
        ContactScene scene{.solver_type = c.solver};
        for (int k = 0; k < c.boxes; ++k)
            scene.bodies.push_back(free_box(v3(0.1f, 0.1f, 0.1f), v3(0, 0, 0.1f * (2 * k + 1))));
        scene.bodies.push_back(free_sphere(0.1f, v3(1, 0, 0.1f)));
        World world(contact_model(scene));
        if (c.own_colliders) {
            const auto& model = world.model;
            auto records =
                velorin_core::data::ColliderAttrOverrides::from_scene(model.get<velorin_core::model::LowPhyScene>());
            records.geom_override_version = 1;
            world.data.insert(std::move(records));
            world.data.insert(velorin_core::model::PhysMaterials(model.get<velorin_core::model::PhysMaterials>()));
        }
        world.step(1000);  // 2 s warm: every scratch array and solver pool at its size
        velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kThisThread);
        world.step(50);
        EXPECT_EQ(count.stop(), 0);
        EXPECT_FALSE(world.data.get<velorin_collision::ContactSet>().contacts.empty());
    }
}

// A box resting on a height field loaded from MJCF: the reduction of its
// triangles' contacts (more than fit inline on the fine field) keeps its
// storage from step to step.
TEST(ContactStepAllocation, ABoxOnAHeightFieldAllocatesNothing) {
    struct Case {
        int n;
        float radius;
    };
    // The box on four cells (eight triangles) of the coarse field, on about forty of the fine one.
    for (const Case& c : {Case{4, 0.25f}, Case{64, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.n << " x " << c.n << " field");
        velorin_fixtures::SteppedScene world(load_scene(box_on_height_field(c.n, c.radius)));
        world.step(500);
        velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kThisThread);
        world.step(100);
        EXPECT_EQ(count.stop(), 0);
        EXPECT_EQ(world.data.get<velorin_collision::ContactSet>().active.size(), 4u);
    }
}

}  // namespace
}  // namespace velorin_test
