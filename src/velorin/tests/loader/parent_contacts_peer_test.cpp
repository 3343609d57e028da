// A body never collides with its parent body, also when one of them has
// several joints (compiled into a chain of links): the peer's humanoid and a
// parent and child whose capsules overlap, loaded as users load them, have
// the peer's contact count after one step, under every broad-phase
// algorithm.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/peer.hpp"
#include "support/scene.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_collision/ext/query.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace {

using velorin_broadphase::impls::model::BroadPhaseAlgorithm;
using velorin_broadphase::impls::model::BroadPhaseModel;
using velorin_core::model::Model;

const std::filesystem::path kHumanoid = "/usr/share/mujoco/model/humanoid/humanoid.xml";

// Contacts after one step with the given broad-phase algorithm.
uint64_t contacts_after_one_step(Model& model, BroadPhaseAlgorithm algorithm) {
    model.get_mut<BroadPhaseModel>().algorithm = algorithm;
    auto data = velorin_hl::data::make_data(model);
    velorin::simulator::step(model, data);
    return velorin_collision::ext::ContactQuery(model, data).num_contacts();
}

constexpr BroadPhaseAlgorithm kAlgorithms[] = {BroadPhaseAlgorithm::LinkTree, BroadPhaseAlgorithm::Grid,
                                               BroadPhaseAlgorithm::BruteForce};

TEST(ParentContactsPeer, TheHumanoidTouchesNothingAtItsFirstStep) {
    if (!std::filesystem::exists(kHumanoid)) GTEST_SKIP() << "sample models are not installed";
    char error[1000] = "";
    mjModel* peer = mj_loadXML(kHumanoid.c_str(), nullptr, error, sizeof error);
    ASSERT_NE(peer, nullptr) << error;
    mjData* peer_data = mj_makeData(peer);
    mj_step(peer, peer_data);
    const int peer_contacts = peer_data->ncon;
    mj_deleteData(peer_data);
    mj_deleteModel(peer);
    EXPECT_EQ(peer_contacts, 0);

    auto model = velorin::loader::load_model(kHumanoid);
    ASSERT_TRUE(model) << common_compiler::error::display(model.error());
    for (const BroadPhaseAlgorithm algorithm : kAlgorithms) {
        EXPECT_EQ(contacts_after_one_step(*model, algorithm), static_cast<uint64_t>(peer_contacts))
            << static_cast<int>(algorithm);
    }
    // The butt overlaps both thighs, whose bodies hang from its body by three hinges.
    auto data = velorin_hl::data::make_data(*model);
    velorin::simulator::step(*model, data);
    const auto& names = model->get<velorin_hl::model::apparent::ApparentModel>().geometry_by_name;
    const velorin_collision::ext::ContactQuery query(*model, data);
    for (const char* thigh : {"right_thigh", "left_thigh"}) {
        auto touching = query.is_colliding(names.at("butt"), names.at(thigh));
        ASSERT_TRUE(touching.has_value());
        EXPECT_FALSE(*touching) << thigh;
    }
}

// The child's capsule runs back into the parent's, the child body hangs from
// the parent by 1, 2 or 3 hinges. A free parent never touches its child; a
// parent fixed to the world is the world, which is nobody's filtered parent,
// so there both touch, in the peer as here.
TEST(ParentContactsPeer, AParentAndItsChildWithOneToThreeHingesNeverTouch) {
    const char* hinges[] = {
        R"(<joint type="hinge" axis="0 1 0"/>)",
        R"(<joint type="hinge" axis="0 1 0"/><joint type="hinge" axis="0 0 1"/>)",
        R"(<joint type="hinge" axis="0 1 0"/><joint type="hinge" axis="0 0 1"/><joint type="hinge" axis="1 0 0"/>)",
    };
    // Ten spheres apart on the world, so that the grid algorithm has enough boxes to grid.
    std::string spheres;
    for (int k = 0; k < 10; ++k) {
        spheres += "<geom type=\"sphere\" size=\"0.05\" pos=\"" + std::to_string(3 + k) + " 5 0.05\"/>";
    }
    for (int count = 1; count <= 3; ++count) {
        for (const bool free : {true, false}) {
            SCOPED_TRACE(std::to_string(count) + (free ? " hinges, free parent" : " hinges, fixed parent"));
            const std::string mjcf =
                "<mujoco><option gravity=\"0 0 0\"/><worldbody>" + spheres + "<body name=\"parent\" pos=\"0 0 1\">" +
                (free ? "<freejoint/>" : "") +
                R"(<geom name="parent" type="capsule" fromto="0 0 0 0.5 0 0" size="0.1"/>)"
                R"(<body name="child" pos="0.5 0 0">)" +
                hinges[count - 1] +
                R"(<geom name="child" type="capsule" fromto="-0.2 0 0 0.5 0 0" size="0.1"/></body></body>)"
                "</worldbody></mujoco>";
            velorin_test::PeerWorld peer(mjcf, "velorin_parent_child_" + std::to_string(count) + ".xml");
            ASSERT_NE(peer.model, nullptr) << peer.error;
            mj_step(peer.model, peer.data);
            EXPECT_EQ(peer.data->ncon > 0, !free);
            Model model = velorin_test::loaded_model(mjcf);
            for (const BroadPhaseAlgorithm algorithm : kAlgorithms) {
                EXPECT_EQ(contacts_after_one_step(model, algorithm), static_cast<uint64_t>(peer.data->ncon))
                    << "algorithm " << static_cast<int>(algorithm);
            }
        }
    }
}

}  // namespace
