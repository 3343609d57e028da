// Non-unit joint axes with a reference, and a tiny inertia far from its body's
// origin, against the peer simulator: the bodies start where the file puts
// them and move as the peer's do.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/body_pose.hpp"
#include "support/peer.hpp"
#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"

namespace {

struct PeerCase {
    const char* name;
    std::string body;             // body "b" and what it holds
    std::array<double, 3> probe;  // a point of b's frame that moves
    int steps;
    double tolerance;
};

TEST(AuthoredValuesPeer, BodiesStartAndMoveAsThePeersDo) {
    const std::vector<PeerCase> cases = {
        {"slide on a tilted axis of length 2.2 from its reference",
         R"(<body name="b" pos="0 0 1"><joint type="slide" axis="1 0 2" ref="0.5"/>
              <geom type="sphere" size="0.1" mass="1"/></body>)",
         {0, 0, 0},
         300,
         1e-4},
        {"hinge on an axis of length 2 from its reference",
         R"(<body name="b" pos="0 0 1"><joint type="hinge" axis="0 2 0" ref="0.4"/>
              <geom type="sphere" size="0.1" pos="0.3 0 0" mass="1"/></body>)",
         {0.3, 0, 0},
         120,
         2e-3},
        {"free body with moments of 1e-8 a metre from its origin",
         R"(<body name="b" pos="0 0 1"><freejoint/><inertial pos="1 0 0" mass="1" diaginertia="1e-8 2e-8 3e-8"/>
              </body>)",
         {1, 0, 0},
         500,
         1e-3},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mjcf = R"(<mujoco><option timestep="0.002" integrator="Euler" gravity="0 0 -9.81">
            <flag contact="disable"/></option><worldbody>)" +
                                 c.body + "</worldbody></mujoco>";
        velorin_test::PeerWorld peer(mjcf, "velorin_authored_values.xml");
        ASSERT_NE(peer.model, nullptr) << peer.error;
        const int b = mj_name2id(peer.model, mjOBJ_BODY, "b");
        auto model = velorin_test::model_of(velorin_test::world_of(mjcf));
        auto world = velorin_hl::data::make_data(model);
        mj_forward(peer.model, peer.data);
        velorin::simulator::forward_kinematic(model, world);
        // The probe in both, and how far the peer's has dropped.
        auto expect_same_place = [&](double tolerance) {
            const korvane_math::Vec3 probe{
                {static_cast<float>(c.probe[0]), static_cast<float>(c.probe[1]), static_cast<float>(c.probe[2])}};
            const korvane_math::Vec3 ours = velorin_test::body_origin(model, world, "b", probe);
            double peer_z = 0.0;
            for (int k = 0; k < 3; ++k) {
                double theirs = peer.data->xpos[3 * b + k];
                for (int j = 0; j < 3; ++j) theirs += peer.data->xmat[9 * b + 3 * k + j] * c.probe[j];
                EXPECT_NEAR(ours[k], theirs, tolerance) << k;
                peer_z = theirs;
            }
            return peer_z;
        };
        const double start = expect_same_place(1e-6);
        for (int i = 0; i < c.steps; ++i) {
            mj_step(peer.model, peer.data);
            ASSERT_TRUE(velorin::simulator::step(model, world).has_value());
        }
        mj_forward(peer.model, peer.data);
        velorin::simulator::forward_kinematic(model, world);
        EXPECT_GT(start - expect_same_place(c.tolerance), 0.05);  // it did move
    }
}

}  // namespace
