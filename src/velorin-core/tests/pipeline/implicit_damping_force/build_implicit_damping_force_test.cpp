/*
 * Runs the pipeline over small worlds of damped joints and checks the terms that come out: a
 * sparse row and a coefficient for each damped dof, and a list of terms for each mass group.
 * Kinematics, dof axes and the union stage run first, because terms are filed under the mass
 * groups of the union's hierarchy. One test adds rows by hand on top of the stage's output, and
 * the last steps a whole world and checks its velocity.
 */
#include "velorin_core/pipeline/implicit_damping_force/build_implicit_damping_force.hpp"

#include <gtest/gtest.h>

#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using namespace velorin_core::pipeline;
using implicit_damping_force::BuildImplicitDampingForce;
using implicit_damping_force::ImplicitDampingForces;
using implicit_damping_force::MassGroupToDampingForces;

// Three hinges in separate articulations with joint dampings 2, 0 and 0 (a
// negative damping is refused when the link is added).
Model damped() {
    LowPhySceneBuilder b(2);
    const float dampings[] = {2.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        LowLinkDesc hinge = pendulum_link(0, v3(static_cast<float>(i), 0, 0), 1.0f, 1.0f);
        hinge.mode = velorin_core::model::SpringMode::Force;
        hinge.damping = dampings[i];
        b.add_link(hinge);
    }
    return finish(std::move(b));
}

TEST(BuildImplicitDampingForce, OnlyPositiveJointDampingAddsTerms) {
    World world(damped());
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes, union_::UnionStage,
                                      BuildImplicitDampingForce>();
    const auto& forces = workspace->get<ImplicitDampingForces>();
    // Only hinge 0 gives a term. Row 0 spans row_offsets[0] to row_offsets[1], a single entry of
    // value 1 in column 0, while n_cols still counts the dofs of all three hinges.
    EXPECT_EQ(forces.coefficients, (std::vector<float>{2.0f}));
    EXPECT_EQ(forces.col_indices, (std::vector<uint64_t>{0}));
    EXPECT_EQ(forces.values, (std::vector<float>{1.0f}));
    EXPECT_EQ(forces.row_offsets, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(forces.n_cols, 3u);
    const auto& groups = workspace->get<MassGroupToDampingForces>();
    const auto& hierarchy = workspace->get<union_::ConstraintIslandHierarchy>();
    const uint64_t group = hierarchy.entry_of_dof(world.model.get<velorin_core::model::LowPhyScene>(), 0).mass_group;
    // The two undamped groups have an entry here as well. The head of dof 0's group is the index
    // of its first node, and one filed term makes one node.
    ASSERT_EQ(groups.groups.size(), 3u);
    EXPECT_EQ(groups.groups[group].head, 0u);
    EXPECT_EQ(groups.nodes.size(), 1u);
}

TEST(BuildImplicitDampingForce, DisabledDampingAddsNoTerm) {
    velorin_core::model::Options options;
    // The hinge has the same mode and damping as the one that gives a term above, so the option
    // alone accounts for the empty result.
    options.disable_damping = true;
    LowPhySceneBuilder b(2);
    LowLinkDesc hinge = pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f);
    hinge.mode = velorin_core::model::SpringMode::Force;
    hinge.damping = 2.0f;
    b.add_link(hinge);
    World world(finish(std::move(b), options));
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes, union_::UnionStage,
                                      BuildImplicitDampingForce>();
    EXPECT_EQ(workspace->get<ImplicitDampingForces>().num_terms(), 0u);
    EXPECT_TRUE(workspace->get<MassGroupToDampingForces>().nodes.empty());
}

TEST(BuildImplicitDampingForce, BuilderFilesTermsInOrderAndSkipsEmptyRows) {
    World world(damped());
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes, union_::UnionStage,
                                      BuildImplicitDampingForce>();
    auto& forces = workspace->get_mut<ImplicitDampingForces>();
    auto& groups = workspace->get_mut<MassGroupToDampingForces>();
    const auto& scene = world.model.get<velorin_core::model::LowPhyScene>();
    // The builder writes into the data the stage has filled, so hinge 0's term stays term 0 and
    // the next one added is term 1.
    implicit_damping_force::ImplicitDampingForceBuilder builder{scene, forces, groups,
                                                                workspace->get<union_::ConstraintIslandHierarchy>()};
    // The row starts at dof 1, so its entries stand for dofs 1 and 2. Both are small enough in
    // magnitude to be dropped, 1e-4 itself included, and a row left with no entry adds no term.
    const float tiny[] = {1e-4f, -5e-5f};
    const auto empty = builder.add(constraints::buffer::DenseRow{tiny, 1}, 3.0f);
    EXPECT_FALSE(empty.added);
    EXPECT_EQ(forces.num_terms(), 1u);
    // The group comes from the first entry even when that entry is dropped.
    const float run[] = {1e-5f, 0.5f};
    // Dof 0's entry of 1e-5 is dropped and only 0.5 in column 1 stays, yet the term is filed under
    // dof 0's group, not dof 1's.
    const auto added = builder.add(constraints::buffer::DenseRow{run, 0}, 4.0f);
    ASSERT_TRUE(added.added);
    EXPECT_EQ(added.term, 1u);
    EXPECT_EQ(forces.row(1).indices[0], 1u);
    std::vector<uint64_t> filed;
    groups.for_each_term(workspace->get<union_::ConstraintIslandHierarchy>().entry_of_dof(scene, 0).mass_group,
                         [&](uint64_t term) { filed.push_back(term); });
    EXPECT_EQ(filed, (std::vector<uint64_t>{0, 1}));
}

TEST(BuildImplicitDampingForce, BallJointGetsOneTermPerDof) {
    LowPhySceneBuilder b(2);
    b.add_link(link(0, JointType::R3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f))));
    Model model = finish(std::move(b));
    model.module_scope_mut<velorin_core::model::LowPhyScene>(
        [](velorin_core::model::LowPhyScene& scene, Model&) { scene.joint_force_dampings[0] = 2.0f; });
    World world(std::move(model));
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes, union_::UnionStage,
                                      BuildImplicitDampingForce>();
    // One damping value for the ball yields three rows, one for each of its dofs, with the same
    // coefficient.
    const auto& forces = workspace->get<ImplicitDampingForces>();
    EXPECT_EQ(forces.coefficients, (std::vector<float>{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(forces.col_indices, (std::vector<uint64_t>{0, 1, 2}));
}

// Joint damping slows a hinge implicitly: v1 = v0 · m / (m + h c).
TEST(BuildImplicitDampingForce, DampingActsImplicitlyInTheSolve) {
    velorin_core::model::Options options = options_with(0.01f);
    options.disable_gravity = true;
    LowPhySceneBuilder b(2);
    LowLinkDesc hinge = pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f);
    hinge.mode = velorin_core::model::SpringMode::Force;
    hinge.damping = 50.0f;
    b.add_link(hinge);
    World world(finish(std::move(b), options));
    world.kinematics().vel = {1.0f};
    world.step();
    const float m = 1.0f + 1e-4f;
    // With h c = 0.01 · 50 = 0.5 the velocity falls from 1 to 1.0001 / 1.5001, about 0.667. An
    // explicit step would give 1 − 0.5 / 1.0001, about 0.5, so the tolerance tells the two apart.
    EXPECT_NEAR(world.kinematics().vel[0], m / (m + 0.01f * 50.0f), 1e-5f);
}

}  // namespace
}  // namespace velorin_test
