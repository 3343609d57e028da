// The shipped scenes, loaded from their scene documents, move as the peer
// simulator moves their MJCF sources (the actuated arm holds its servo
// targets; the pendulum swings).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/peer.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ShippedScenesPeer, TrajectoriesMatch) {
    for (const char* name : {"pendulum", "arm7"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path base = std::filesystem::path(VELORIN_MODELS_DIR) / name;
        velorin_test::PeerWorld peer(read_text(std::filesystem::path(base).concat(".xml")),
                                     std::string("velorin_shipped_") + name + ".xml");
        ASSERT_NE(peer.model, nullptr) << peer.error;
        auto model = velorin::loader::load_model(std::filesystem::path(base).concat(".kvr.json"));
        ASSERT_TRUE(model) << common_compiler::error::display(model.error());
        auto world = velorin_hl::data::make_data(*model);
        auto& q = world.get_mut<velorin_core::data::DofKinematics>().pos;
        ASSERT_EQ(static_cast<int>(q.size()), peer.model->nq);
        for (size_t i = 0; i < q.size(); ++i) {
            q[i] = 0.3f * std::sin(1.0f + static_cast<float>(i));
            peer.data->qpos[i] = q[i];
        }
        for (int i = 0; i < 1000; ++i) {
            mj_step(peer.model, peer.data);
            velorin::simulator::step(*model, world);
        }
        const auto& moved = world.get<velorin_core::data::DofKinematics>().pos;
        for (size_t i = 0; i < moved.size(); ++i) EXPECT_NEAR(moved[i], peer.data->qpos[i], 1e-3) << "coordinate " << i;
    }
}

// Two boxes and two capsules dropped on the plane come to rest on it (one
// capsule leans on a box) where the peer's come to rest; the boxes and the
// upright capsule at their known heights.
TEST(ShippedScenesPeer, BoxesAndCapsulesComeToRestOnThePlane) {
    const std::filesystem::path base = std::filesystem::path(VELORIN_MODELS_DIR) / "boxes_capsules";
    velorin_test::PeerWorld peer(read_text(std::filesystem::path(base).concat(".xml")),
                                 "velorin_shipped_boxes_capsules.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    auto model = velorin::loader::load_model(std::filesystem::path(base).concat(".kvr.json"));
    ASSERT_TRUE(model) << common_compiler::error::display(model.error());
    auto world = velorin_hl::data::make_data(*model);
    for (int i = 0; i < 1000; ++i) {  // two seconds
        mj_step(peer.model, peer.data);
        ASSERT_TRUE(velorin::simulator::step(*model, world));
    }
    const auto& dofs = world.get<velorin_core::data::DofKinematics>();
    ASSERT_EQ(dofs.pos.size(), 28u);
    const double rest_height[4] = {0.1, 0.05, NAN, 0.04 + 0.15};  // half heights; the leaning capsule has none
    for (size_t body = 0; body < 4; ++body) {
        SCOPED_TRACE(body);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(dofs.pos[7 * body + k], peer.data->qpos[7 * body + k], 5e-3);
        if (!std::isnan(rest_height[body])) {
            EXPECT_NEAR(dofs.pos[7 * body + 2], rest_height[body], 1e-3);
        }
    }
    for (const float v : dofs.vel) EXPECT_LT(std::abs(v), 1e-3f);
}

// Servo targets given as keyframe controls to every instance of the
// simulator resource drive the arm as the peer's controls drive it.
TEST(ShippedScenesPeer, KeyframeControlsDriveTheArm) {
    const std::filesystem::path base = std::filesystem::path(VELORIN_MODELS_DIR) / "arm7";
    velorin_test::PeerWorld peer(read_text(std::filesystem::path(base).concat(".xml")), "velorin_shipped_arm7.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    auto model = velorin::loader::load_model(std::filesystem::path(base).concat(".kvr.json"));
    ASSERT_TRUE(model) << common_compiler::error::display(model.error());

    velorin::simulator::Velorin sim;
    ASSERT_TRUE(sim.set_model(std::move(*model)));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(sim.alloc_instance());
    korvane_scene_descriptor::keyframe::Keyframe targets;
    for (int i = 0; i < 14; ++i) targets.ctrl.push_back(i < 7 ? 0.2f : -0.1f);  // instance 0, then instance 1
    ASSERT_TRUE(sim.set_all_keyframe(targets, false));
    for (int i = 0; i < 7; ++i) peer.data->ctrl[i] = 0.2;
    for (int i = 0; i < 1000; ++i) {
        mj_step(peer.model, peer.data);
        ASSERT_TRUE(sim.step());
    }
    const auto& first = sim.instances()[0].data.get<velorin_core::data::DofKinematics>().pos;
    const auto& second = sim.instances()[1].data.get<velorin_core::data::DofKinematics>().pos;
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(first[i], peer.data->qpos[i], 1e-3) << "joint " << i;
        EXPECT_LT(second[i], 0.0f) << "joint " << i;  // its own block: targets below zero
    }
}

}  // namespace
