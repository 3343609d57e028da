// Constraint rows over articulations that an island keeps in different mass
// groups, loaded and stepped as users do.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace {

std::string three_hinges(const char* joint1, const char* joint2) {
    std::string bodies;
    const char* names[] = {"j1", "j4", "j5"};
    for (int k = 0; k < 3; ++k) {
        bodies += "<body pos=\"" + std::to_string(k) + " 0 1\"><joint name=\"" + names[k] +
                  "\" axis=\"0 1 0\"/><geom type=\"capsule\" fromto=\"0 0 0 0.3 0 0\" size=\"0.05\"/></body>";
    }
    return "<mujoco><worldbody>" + bodies + "</worldbody><equality><joint joint1=\"" + joint1 + "\" joint2=\"" +
           joint2 +
           "\"/></equality><tendon><fixed name=\"t\"><joint joint=\"j1\" coef=\"1\"/><joint joint=\"j5\" "
           "coef=\"1\"/></fixed></tendon><actuator><motor tendon=\"t\"/></actuator></mujoco>";
}

// The tendon's actuator puts j1 and j5 in one mass group, the equality adds
// j4 to their island in a group of its own: the coupling's row spans both.
TEST(Islands, RowsOverSeveralMassGroupsStepFinite) {
    for (const auto& [joint1, joint2] : {std::pair{"j4", "j5"}, std::pair{"j5", "j4"}}) {
        SCOPED_TRACE(std::string(joint1) + " to " + joint2);
        const velorin_core::model::Model model = velorin_test::model_of(velorin_test::world_of(three_hinges(joint1, joint2)));
        velorin_core::data::InstanceState world = velorin_hl::data::make_data(model);
        world.get_mut<velorin_core::data::DofKinematics>().pos[1] = 0.3f;
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(velorin::simulator::step(model, world)) << "step " << i;
        const auto& pos = world.get<velorin_core::data::DofKinematics>().pos;
        for (float q : pos) EXPECT_TRUE(std::isfinite(q));
        // The coupling holds j4 and j5 together (soft rows: within a few hundredths).
        EXPECT_NEAR(pos[1], pos[2], 0.05f);
    }
}

}  // namespace
