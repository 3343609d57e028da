// The mass matrix and bias forces of a branched tree (hinges, a ball, a slide,
// two articulations) against the peer simulator's at the same configuration.
#include <gtest/gtest.h>

#include <cmath>

#include "support/peer.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using velorin_core::data::DofKinematics;

// Has to describe the same tree as velorin_tree() below, with bodies in the same order, because
// dofs are compared by index. The joints take dof 0 (hinge), 1 to 3 (ball), 4 (slide), 5 (hinge)
// and 6 (hinge of the second root). Quaternions are written w first here; the one on the last body
// is a turn of 45 degrees about y.
constexpr const char* kTreeMjcf = R"(<mujoco>
  <option gravity="0 0 -9.81"/>
  <worldbody>
    <body pos="0 0 0.5">
      <joint type="hinge" axis="0 0 1"/>
      <inertial pos="0.1 0 0.05" mass="1.5" diaginertia="0.02 0.03 0.025"/>
      <body pos="0.3 0 0">
        <joint type="ball"/>
        <inertial pos="0.05 0.02 0" mass="1.0" diaginertia="0.01 0.012 0.008"/>
        <body pos="0.2 0.1 0">
          <joint type="slide" axis="0 1 0"/>
          <inertial pos="0 0.1 -0.05" mass="0.5" diaginertia="0.004 0.003 0.005"/>
        </body>
        <body pos="0 -0.2 0">
          <joint type="hinge" axis="1 0 0"/>
          <inertial pos="0 -0.1 0" mass="0.7" diaginertia="0.006 0.002 0.006"/>
        </body>
      </body>
    </body>
    <body pos="1 0 0" quat="0.9238795 0 0.3826834 0">
      <joint type="hinge" axis="0 1 0"/>
      <inertial pos="0 0 -0.3" mass="0.8" diaginertia="0.01 0.01 0.002"/>
    </body>
  </worldbody>
</mujoco>
)";

// Mirror of kTreeMjcf: a change to a pose, mass, inertia or axis in one has to be made in the
// other. Parent 0 is the world, and the order of the add_link calls fixes the dof numbering.
Model velorin_tree() {
    LowPhySceneBuilder b(2);
    const uint64_t l1 = b.add_link(link(0, JointType::Hinge, pose(v3(0, 0, 0.5f)),
                                        body(1.5f, v3(0.1f, 0, 0.05f), v3(0.02f, 0.03f, 0.025f)), v3(0, 0, 1)));
    const uint64_t l2 = b.add_link(
        link(l1, JointType::R3, pose(v3(0.3f, 0, 0)), body(1.0f, v3(0.05f, 0.02f, 0), v3(0.01f, 0.012f, 0.008f))));
    b.add_link(link(l2, JointType::Slide, pose(v3(0.2f, 0.1f, 0)),
                    body(0.5f, v3(0, 0.1f, -0.05f), v3(0.004f, 0.003f, 0.005f)), v3(0, 1, 0)));
    b.add_link(link(l2, JointType::Hinge, pose(v3(0, -0.2f, 0)),
                    body(0.7f, v3(0, -0.1f, 0), v3(0.006f, 0.002f, 0.006f)), v3(1, 0, 0)));
    // Hangs on the world again and so starts the second articulation. Quat takes w last, so the
    // same numbers appear in a different order than in the XML.
    b.add_link(link(0, JointType::Hinge, pose(v3(1, 0, 0), Quat{0, 0.3826834f, 0, 0.9238795f}),
                    body(0.8f, v3(0, 0, -0.3f), v3(0.01f, 0.01f, 0.002f)), v3(0, 1, 0)));
    return finish(std::move(b));
}

TEST(PeerDynamics, MassMatrixAndBiasMatchThePeer) {
    const PeerWorld peer(kTreeMjcf, "velorin_peer_dynamics_tree.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    mjModel* m = peer.model;
    mjData* d = peer.data;
    // The arrays below have fixed sizes for 7 dofs, so a different count must stop the test here.
    ASSERT_EQ(m->nv, 7);

    const Quat ball = about(v3(0.3f, -0.5f, 0.8f), 0.9f);
    // Eight positions against seven velocities, because the ball stores a quaternion of four
    // values but has three velocity dofs.
    const float pos[8] = {0.6f, ball.x, ball.y, ball.z, ball.w, 0.15f, -0.4f, 0.7f};
    const float vel[7] = {0.8f, -0.3f, 0.5f, 1.1f, -0.6f, 0.9f, -1.2f};
    const double peer_pos[8] = {0.6, ball.w, ball.x, ball.y, ball.z, 0.15, -0.4, 0.7};  // ball: w first
    for (int i = 0; i < 8; ++i) d->qpos[i] = peer_pos[i];
    for (int i = 0; i < 7; ++i) d->qvel[i] = vel[i];
    // The order counts: poses come first, then the centre-of-mass quantities, which both the
    // composite inertias and the body velocities need, and the bias forces come last because they
    // use those velocities.
    mj_kinematics(m, d);
    mj_comPos(m, d);
    mj_crb(m, d);
    mj_comVel(m, d);
    // The 0 leaves joint accelerations out, so the result is just the bias: gravity, Coriolis and
    // centrifugal terms.
    mj_rne(m, d, 0, d->qfrc_bias);
    double full[49];
    // Expands the peer's sparse mass matrix into a full 7x7 array that can be indexed by row and
    // column.
    mj_fullM(m, full, d->qM);

    const Model model = velorin_tree();
    auto state = velorin_core::data::LowDataBuilder::build(model);
    state.get_mut<DofKinematics>().pos.assign(pos, pos + 8);
    state.get_mut<DofKinematics>().vel.assign(vel, vel + 7);
    velorin_core::data::PipelineData workspace;
    const velorin_core::pipeline::RunContext context{model, state, workspace};
    // Runs first because the mass matrix and the bias depend on the link poses at this
    // configuration.
    velorin_core::pipeline::forward::ForwardKinematic::run(context);
    velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce::run_with_mems(context,
                                                                                        velor_utils::mem::mem_pool());
    const auto& out = state.get<velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce>();
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();

    for (uint64_t r = 0; r < 7; ++r) {
        for (uint64_t c = 0; c < 7; ++c) {
            // Stays 0 when the two dofs belong to different articulations, and the peer must then
            // report 0 too, as separate trees do not couple.
            float ours = 0.0f;
            for (const auto& a : scene.articulations) {
                if (r >= a.dof_start && r < a.dof_start + a.dof_count && c >= a.dof_start &&
                    c < a.dof_start + a.dof_count) {
                    // Each articulation stores a dense block by rows. In one with 6 dofs starting
                    // at dof 0, entry (4, 2) lies at its offset + 4 * 6 + 2 = offset + 26.
                    ours =
                        out.inertia_matrix[a.mass_matrix_offset + (r - a.dof_start) * a.dof_count + (c - a.dof_start)];
                }
            }
            // The fixed part covers entries at or near 0, the relative part large ones: an entry
            // of 2 may differ by 3e-5.
            EXPECT_NEAR(ours, full[7 * r + c], 1e-5 + 1e-5 * std::fabs(full[7 * r + c]))
                << "M(" << r << ", " << c << ")";
        }
        EXPECT_NEAR(out.bias_force[r], d->qfrc_bias[r], 2e-5 + 2e-5 * std::fabs(d->qfrc_bias[r])) << "bias " << r;
    }
}

}  // namespace
