#include "velorin_hl/model/view/link_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "../scenes.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_hl::testing {
namespace {

using model::link_chain::LinkChainBuilder;
using model::link_chain::LinkChainRef;
using model::view::Pose;
using Vec = korvane_math::Vec3;

// A fixed arm: "base" (no joint) → "l1" (hinge z) → "l2" (hinge y, one metre
// along x) → "l3" (no joint, one metre further, merged into l2); "side"
// (hinge x) is a sibling of l2. A second body "ball_root" → "socket" (ball
// joint "sh"), free bodies "floater" and "drifter" (free joint "drift"),
// and "arm_root" → "wrist" (slide "ws", then ball "wb").
kvr::World chain_world() {
    auto mass = [] { return sphere(0.1f); };
    Link l3 = link("l3", {{1, 0, 0}});
    l3.geoms.push_back(mass());
    Link l2 = link("l2", {{1, 0, 0}});
    l2.joints.push_back(joint(JointType::Revolute, {{0, 1, 0}}, "j2"));
    l2.geoms.push_back(mass());
    l2.children.push_back(l3);
    Link side = link("side", {{0, 1, 0}});
    side.joints.push_back(joint(JointType::Revolute, {{1, 0, 0}}, "js"));
    side.geoms.push_back(mass());
    Link l1 = link("l1", {{0, 0, 0.5f}});
    l1.joints.push_back(joint(JointType::Revolute, {{0, 0, 1}}, "j1"));
    l1.geoms.push_back(mass());
    l1.children = {l2, side};
    Link base = link("base");
    base.children.push_back(l1);

    Link socket = link("socket", {{0, 0, -1}});
    socket.joints.push_back(joint(JointType::Ball, {{0, 0, 1}}, "sh"));
    socket.geoms.push_back(mass());
    Link ball_root = link("ball_root", {{5, 0, 0}});
    ball_root.children.push_back(socket);

    Link floater = link("floater", {{0, 5, 0}});
    floater.geoms.push_back(mass());
    Link drifter = link("drifter", {{0, -5, 0}});
    drifter.geoms.push_back(mass());
    kvr::multibody::body::Body drifting = body(drifter, true);
    drifting.free->name = "drift";

    // A wrist whose second joint is a ball, after a slide: the chain's joint list, which
    // holds each link's first joint, does not show it.
    Link wrist = link("wrist", {{0, 0, -1}});
    wrist.joints = {joint(JointType::Slide, {{0, 0, 1}}, "ws"), joint(JointType::Ball, {{0, 0, 1}}, "wb")};
    wrist.geoms.push_back(mass());
    Link arm_root = link("arm_root", {{-5, 0, 0}});
    arm_root.children.push_back(wrist);

    kvr::World world;
    world.hierarchy.bodies = {body(base), body(ball_root), body(floater, true), drifting, body(arm_root)};
    return world;
}

struct ChainFixture : ::testing::Test {
    void SetUp() override {
        auto compiled = compile::compile_world(chain_world());
        ASSERT_TRUE(compiled.has_value()) << compiled.error().display();
        model.emplace(std::move(*compiled));
        data.emplace(data::make_data(*model));
        viewer.emplace(*model::view::SceneTreeViewer::create(*model));
    }
    void set_positions(const std::vector<float>& q, const model::link_chain::LinkChain& chain) {
        auto& pos = data->get_mut<velorin_core::data::DofKinematics>().pos;
        for (size_t j = 0; j < q.size(); ++j) pos[chain.dof_pos_indices[j]] = q[j];
        // With the dof world axes, as a step's forward-kinematics stage leaves them.
        using velorin_core::pipeline::forward::DofWorldAxes;
        auto* axes = data->try_get_mut<DofWorldAxes>();
        if (axes == nullptr) axes = &data->insert(DofWorldAxes{});
        axes->axes.resize(6 * viewer->low_scene().num_dof_vel);
        velorin_core::algorithm::forward_kinematics::forward_kinematics(
            viewer->low_scene(), data->get_mut<velorin_core::data::kinematics::LinkKinematics>(),
            data->get_mut<velorin_core::data::kinematics::GlobalTransforms>(),
            data->get<velorin_core::data::DofKinematics>(), axes->axes);
    }
    auto build(std::string end, std::optional<std::string> start = std::nullopt,
               std::optional<Pose> offset = std::nullopt) {
        return LinkChainBuilder{std::move(end), std::move(start), offset}.build(*viewer);
    }

    std::optional<velorin_core::model::Model> model;
    std::optional<velorin_core::data::InstanceState> data;
    std::optional<model::view::SceneTreeViewer> viewer;
};

TEST_F(ChainFixture, Structure) {
    auto arm = build("l3");
    ASSERT_TRUE(arm.has_value()) << arm.error().display();
    EXPECT_EQ(arm->links.size(), 4u);
    EXPECT_EQ(arm->dof_count(), 2u);
    EXPECT_EQ(arm->joints.size(), 2u);

    auto single = build("l1", "l1");
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->links.size(), 1u);
    EXPECT_EQ(single->dof_count(), 1u);
    auto jointless = build("base", "base");
    ASSERT_TRUE(jointless.has_value());
    EXPECT_EQ(jointless->dof_count(), 0u);
    // A world that no forward-kinematics run has reached holds no dof axes to read.
    try {
        (void)LinkChainRef(*arm, *viewer).get_end_effector_jac(*data);
        ADD_FAILURE() << "a Jacobian without dof axes";
    } catch (const velor_utils::FatalError& error) {
        EXPECT_STREQ(error.what(), R"(Type not found: "velorin_core::pipeline::forward::DofWorldAxes")");
    }
    set_positions({}, *jointless);
    EXPECT_EQ(LinkChainRef(*jointless, *viewer).get_end_point_jac(*data, Vec::zero()).columns, 0u);

    auto from_l2 = build("l3", "l2");
    ASSERT_TRUE(from_l2.has_value());
    EXPECT_EQ(from_l2->dof_count(), 1u);  // l2's own hinge is inside the chain
    EXPECT_EQ(build("l3")->id, arm->id);
    EXPECT_NE(build("l3", std::nullopt, Pose{{0, 0, 0, 1}, {{0, 0, 1}}})->id, arm->id);

    struct Refused {
        std::optional<std::string> start;
        std::string end;
        std::string message;
    };
    const Refused refused[] = {
        {"side", "l3", "Invalid chain structure: start link 'side' is not a parent of end link 'l3'"},
        {std::nullopt, "socket", "Unsupported: Chain does not support joint with more than 1 DoF: Some(\"sh\")"},
        {std::nullopt, "nowhere", "Invalid chain structure: Link with name 'nowhere' not found in the model."},
        // Free joints reached without a start link, named or not, and a ball
        // behind a slide on one link.
        {std::nullopt, "floater", "Unsupported: Chain does not support joint with more than 1 DoF: None"},
        {std::nullopt, "drifter", "Unsupported: Chain does not support joint with more than 1 DoF: Some(\"drift\")"},
        {std::nullopt, "wrist", "Unsupported: Chain does not support joint with more than 1 DoF: Some(\"wb\")"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.end);
        auto chain = build(r.end, r.start);
        ASSERT_FALSE(chain.has_value());
        EXPECT_EQ(chain.error().display(), r.message);
    }
}

// Columns equal finite differences of the end-effector pose.
TEST_F(ChainFixture, JacobianMatchesFiniteDifferences) {
    const Pose offset{{0, 0, 0, 1}, {{0.2f, 0.1f, -0.3f}}};
    auto chain = build("l3", std::nullopt, offset);
    ASSERT_TRUE(chain.has_value());
    const LinkChainRef ref(*chain, *viewer);
    const std::vector<float> q{0.4f, -0.7f};
    set_positions(q, *chain);
    EXPECT_EQ(ref.get_joint_pos(*data), q);
    const auto jac = ref.get_end_effector_jac(*data);
    ASSERT_EQ(jac.columns, 2u);
    const Pose at = ref.get_end_effector_pose(*data);
    const float eps = 1e-3f;
    for (size_t j = 0; j < 2; ++j) {
        std::vector<float> moved = q;
        moved[j] += eps;
        set_positions(moved, *chain);
        const Pose next = ref.get_end_effector_pose(*data);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(jac(3 + i, j), (next.translation[i] - at.translation[i]) / eps, 2e-3f) << i << "," << j;
        }
        // ω from R(q + ε)·R(q)ᵀ ≈ I + ε[ω]×.
        const auto d = next.rotation.rotation_matrix() * korvane_math::transpose(at.rotation.rotation_matrix());
        const Vec w{
            {(d(2, 1) - d(1, 2)) / (2 * eps), (d(0, 2) - d(2, 0)) / (2 * eps), (d(1, 0) - d(0, 1)) / (2 * eps)}};
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(jac(i, j), w[i], 2e-3f) << i << "," << j;
    }
    set_positions(q, *chain);
    // The first hinge: world axis z through the origin, so (u, u × p).
    const Vec u{{0, 0, 1}};
    const Vec expected = korvane_math::cross(u, at.translation);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(jac(i, 0), u[i], 1e-6f);
        EXPECT_NEAR(jac(3 + i, 0), expected[i], 1e-5f);
    }
}

TEST_F(ChainFixture, BaseAndVelocity) {
    auto world_based = build("l3");
    auto from_l2 = build("l3", "l2");
    ASSERT_TRUE(world_based.has_value() && from_l2.has_value());
    set_positions({0.3f, 0.2f}, *world_based);
    const auto identity = LinkChainRef(*world_based, *viewer).get_base_link_transform(*data);
    EXPECT_EQ(identity.rotation, korvane_math::Mat3::identity());
    // Based on l2: its parent l1, turned 0.3 about z and lifted 0.5.
    const auto base = LinkChainRef(*from_l2, *viewer).get_base_link_transform(*data);
    EXPECT_NEAR(base.rotation(0, 1), -std::sin(0.3f), 1e-6f);
    EXPECT_NEAR(base.position[2], 0.5f, 1e-6f);

    auto& velocities = data->get_mut<velorin_core::data::kinematics::LinkKinematics>().velocities;
    for (auto& v : velocities) v = {{{0.1f, 0.2f, 0.3f}}, {{1, 2, 3}}};
    auto offset = build("l3", std::nullopt, Pose{{0, 0, 0, 1}, {{5, 5, 5}}});
    const auto end = *viewer->get_link_by_name("l3");
    EXPECT_EQ(LinkChainRef(*offset, *viewer).get_end_effector_vel(*data), end.get_vel(*data));
}

}  // namespace
}  // namespace velorin_hl::testing
