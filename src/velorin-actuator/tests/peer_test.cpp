// The same position-actuated arm stepped by the peer simulator: the two
// trajectories agree.

#include <gtest/gtest.h>
#include <mujoco/mujoco.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "scenes.hpp"
#include "velorin_actuator/low/data.hpp"

namespace velorin_actuator::testing {
namespace {

// Hinge positions of the peer after every step, from the same MJCF.
std::vector<float> peer_trajectory(const std::string& mjcf, float control, int steps) {
    const auto path = std::filesystem::temp_directory_path() / "velorin_actuator_peer_arm.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(path) << mjcf;
    char error[1000] = "";
    mjModel* model = mj_loadXML(path.c_str(), nullptr, error, sizeof error);
    // Removed before the null check, so a failed load leaves no file behind either.
    std::filesystem::remove(path);
    if (model == nullptr) {
        ADD_FAILURE() << error;
        // ADD_FAILURE does not stop the test; the empty result does, through the caller's size
        // assertion, before any element is indexed.
        return {};
    }
    mjData* data = mj_makeData(model);
    data->ctrl[0] = control;
    std::vector<float> q;
    for (int i = 0; i < steps; ++i) {
        mj_step(model, data);
        // Sampled after the step, so entry i is the position after i + 1 steps, the same moment at
        // which the caller compares.
        q.push_back(static_cast<float>(data->qpos[0]));
    }
    mj_deleteData(data);
    mj_deleteModel(model);
    return q;
}

TEST(PositionActuatorPeer, ArmTrajectoryMatchesThePeer) {
    struct Case {
        const char* actuator;
        const char* peer_actuator;
        float control;
    };
    // Ratio 1 at the arm's inertia 0.25 + 2/5·m·r² is kv = 2·√(100·0.25004).
    const Case cases[] = {
        {R"(<position joint="hinge" kp="100" dampratio="1"/>)",
         R"(<general joint="hinge" gainprm="100" biastype="affine" biasprm="0 -100 -10.0008"/>)", 0.0f},
        {R"(<position joint="hinge" kp="100" kv="2"/>)",
         R"(<general joint="hinge" gainprm="100" biastype="affine" biasprm="0 -100 -2"/>)", 0.3f},
        {R"(<motor joint="hinge" gear="2"/>)", nullptr, 0.5f},
    };
    // At the scene's default time step of 0.002 this covers 2 s.
    constexpr int kSteps = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actuator);
        const std::string mjcf = arm(c.actuator);
        // A null peer actuator means both simulators read the same actuator text. Otherwise the
        // peer gets the law spelled out as gain and affine bias, for example 100·0.3 − 100·q −
        // 2·v. The edit below touches only this copy, so the integrator option never reaches our
        // own scene.
        std::string peer_mjcf = c.peer_actuator ? arm(c.peer_actuator) : mjcf;
        // The peer integrates actuator damping implicitly only in this mode.
        peer_mjcf.replace(peer_mjcf.find("<option "), 8, R"(<option integrator="implicit" )");
        const std::vector<float> expected = peer_trajectory(peer_mjcf, c.control, kSteps);
        ASSERT_EQ(expected.size(), size_t{kSteps});
        Stepped world(compile_ok(mjcf));
        world.data.get_mut<low::data::ActuatorData>().ctrls[0] = c.control;
        float worst = 0.0f;
        for (int i = 0; i < kSteps; ++i) {
            world.step();
            // Keeps the largest gap over the whole run, so a mismatch in the transient counts even
            // if both arms settle at the same angle.
            worst = std::max(worst, std::fabs(world.kinematics().pos[0] - expected[i]));
        }
        EXPECT_LT(worst, 2e-3f);
    }
}

}  // namespace
}  // namespace velorin_actuator::testing
