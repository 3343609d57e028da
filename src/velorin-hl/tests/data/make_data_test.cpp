#include "velorin_hl/data/make_data.hpp"

#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene_builder.hpp"
#include "velorin_hl/data/apparent_model.hpp"

namespace {

using korvane_math::spatial::PluckerTransform;
using korvane_math::spatial::RigidBodyInertia;
using velorin_core::model::JointType;
using velorin_core::model::LowLinkDesc;
using velorin_core::model::Model;

Model floating_arm() {
    velorin_core::model::LowPhySceneBuilder b(2);
    LowLinkDesc d;
    d.type = JointType::T3;
    const uint64_t t = b.add_link(d);
    d.type = JointType::R3;
    d.parent = t;
    d.inertia = RigidBodyInertia::from_com(1.0f, korvane_math::Vec3::zero(), korvane_math::SymMat3::diagonal(0.1f));
    const uint64_t base = b.add_link(d);
    d.type = JointType::Hinge;
    d.parent = base;
    b.add_link(d);
    Model model;
    model.add_module(velorin_core::model::Options{});
    EXPECT_TRUE(velorin_core::model::install_scene(model, std::move(b)));
    return model;
}

TEST(MakeData, WritesTheInitialPositions) {
    Model model = floating_arm();
    velorin_hl::data::ApparentModel apparent;
    apparent.joints.push_back({7, std::vector<float>{0.3f}});
    apparent.floating_bases.push_back({0, korvane_math::Vec3{{1, 2, 3}}, korvane_math::Quat{0, 0, 1, 0}});
    model.add_module(std::move(apparent));
    const auto state = velorin_hl::data::make_data(model);
    EXPECT_EQ(state.get<velorin_core::data::DofKinematics>().pos, (std::vector<float>{1, 2, 3, 0, 0, 1, 0, 0.3f}));
}

TEST(MakeData, NeutralWithoutInitialValues) {
    Model model = floating_arm();
    model.add_module(velorin_hl::data::ApparentModel{});
    EXPECT_EQ(velorin_hl::data::compute_init_dof_pos(model), (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 0}));
}

TEST(MakeData, ModelWithoutApparentModelIsFatal) {
    const Model model = floating_arm();
    try {
        (void)velorin_hl::data::make_data(model);
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "Type not found: \"velorin_hl::data::ApparentModel\"");
    }
}

}  // namespace
