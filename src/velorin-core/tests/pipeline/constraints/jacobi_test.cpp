/*
 * Checks constraint rows written by the linear and rotational Jacobians on a two-hinge chain small
 * enough to work out by hand. The fixture runs the kinematics and world-axis stages once, so the
 * tests find the hinge axes ready and build their Jacobians from the two link paths. The expected
 * values pin down the signs, the accumulation into the row and the required row length.
 */
#include "velorin_core/pipeline/constraints/jacobi.hpp"

#include <gtest/gtest.h>

#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using namespace velorin_core::pipeline;
using constraints::jacobi::LinkPairLinearConstraintJacobi;
using constraints::jacobi::LinkRotConstraintJacobi;
using velorin_core::model::LinkTraversalPath;

// Two hinges about y: link 1 at the origin, link 2 at (1, 0, 0), at q = 0.
struct PlanarChain : testing::Test {
    PlanarChain() : world(make()) {
        // axes() reads what ComputeDofWorldAxes stores, so this must run before a Jacobian is
        // built. The world is declared ahead of the paths and therefore exists when they are
        // rebuilt from its scene.
        world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes>();
        upper.rebuild_from(scene(), 1, false);
        lower.rebuild_from(scene(), 2, false);
    }
    static Model make() {
        LowPhySceneBuilder b(2);
        const uint64_t first = b.add_link(pendulum_link(0, v3(0, 0, 0), 1.0f, 0.5f));
        b.add_link(pendulum_link(first, v3(1, 0, 0), 1.0f, 0.5f));
        return finish(std::move(b));
    }
    const velorin_core::model::LowPhyScene& scene() const {
        return world.model.get<velorin_core::model::LowPhyScene>();
    }
    std::span<const float> axes() const { return world.data.get<forward::DofWorldAxes>().axes; }

    World world;
    LinkTraversalPath upper;
    LinkTraversalPath lower;
};

TEST_F(PlanarChain, LinearRowIsTheRelativePointVelocity) {
    std::vector<float> row(2, 0.0f);
    const LinkPairLinearConstraintJacobi jacobian{scene(), upper, lower, axes(), v3(1, 0, 0), v3(2, 0, 0), v3(0, 0, 1)};
    jacobian.write_to_slice(row);
    // Point b moves with −2 (dof 0) and −1 (dof 1) along z; point a with −1 (dof 0).
    EXPECT_NEAR(row[0], -1.0f, 1e-6f);
    EXPECT_NEAR(row[1], -1.0f, 1e-6f);
    std::vector<float> b_only(2, 0.0f);
    jacobian.project_b().write_to_slice(b_only);
    EXPECT_NEAR(b_only[0], -2.0f, 1e-6f);
    EXPECT_NEAR(b_only[1], -1.0f, 1e-6f);
    // Entries are added to what the row holds.
    jacobian.project_b().write_to_slice(b_only);
    EXPECT_NEAR(b_only[0], -4.0f, 1e-6f);
}

// Both paths contain dof 0, so its two contributions cancel. Dof 1 is only on the lower path,
// passed first as A, and gives +0.5 because a quaternion changes at half the angular rate.
TEST_F(PlanarChain, RotationalRowAddsOnPathAAndSubtractsOnPathB) {
    std::vector<float> row(2, 0.0f);
    const korvane_math::Quat identity = korvane_math::Quat::identity();
    LinkRotConstraintJacobi{scene(), lower, upper, axes(), identity, identity, v3(0, 1, 0), 1.0f}.write_to_slice(row);
    EXPECT_NEAR(row[0], 0.0f, 1e-6f);
    EXPECT_NEAR(row[1], 0.5f, 1e-6f);
}

TEST_F(PlanarChain, RowShorterThanTheDofsIsFatal) {
    // One entry for two dofs must throw, not write past the row.
    std::vector<float> row(1, 0.0f);
    const LinkPairLinearConstraintJacobi jacobian{scene(), upper, lower, axes(), v3(1, 0, 0), v3(2, 0, 0), v3(0, 0, 1)};
    EXPECT_THROW(jacobian.write_to_slice(row), velor_utils::FatalError);
}

}  // namespace
}  // namespace velorin_test
