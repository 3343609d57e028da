// Scenes compiled from a World against the same scenes read by the peer
// simulator from MJCF: body masses, centres and inertias, then mass matrices
// and bias forces at random configurations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../scenes.hpp"
#include "support/peer.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_hl::testing {
namespace {

using velorin_core::data::DofKinematics;

// Mass properties as the MJCF strings write them: the centre in the link's frame, and the diagonal
// inertia about that centre along the link's axes.
struct InertialSpec {
    kvr::Vec3 pos;
    float mass;
    kvr::Vec3 diag;
};

// Makes a link with one joint and explicit mass properties, so no geometry is needed to give it
// mass. The joint sits at the link's origin unless the caller moves its anchor afterwards.
Link inertial_link(std::string name, kvr::Vec3 at, JointType type, kvr::Vec3 axis, InertialSpec inertial) {
    Link l = link(std::move(name), at);
    l.joints.push_back(joint(type, axis));
    l.inertial.pos = inertial.pos;
    l.inertial.mass = inertial.mass;
    l.inertial.diag_inertia = inertial.diag;
    return l;
}

// bench/models/arm7.xml: seven hinges alternating about z and y.
constexpr const char* kArm7Mjcf = R"(<mujoco><option gravity="0 0 -9.81"/><worldbody>
<body pos="0 0 0"><joint type="hinge" axis="0 0 1"/><inertial pos="0 0 0.1" mass="2.0" diaginertia="0.01 0.01 0.005"/>
<body pos="0 0 0.2"><joint type="hinge" axis="0 1 0"/><inertial pos="0 0 0.1" mass="1.8" diaginertia="0.01 0.01 0.005"/>
<body pos="0 0 0.2"><joint type="hinge" axis="0 0 1"/><inertial pos="0 0 0.1" mass="1.5" diaginertia="0.01 0.01 0.005"/>
<body pos="0 0 0.2"><joint type="hinge" axis="0 1 0"/><inertial pos="0 0 0.1" mass="1.2" diaginertia="0.01 0.01 0.005"/>
<body pos="0 0 0.2"><joint type="hinge" axis="0 0 1"/><inertial pos="0 0 0.1" mass="1.0" diaginertia="0.01 0.01 0.005"/>
<body pos="0 0 0.2"><joint type="hinge" axis="0 1 0"/><inertial pos="0 0 0.1" mass="0.6" diaginertia="0.01 0.01 0.005"/>
<body pos="0 0 0.2"><joint type="hinge" axis="0 0 1"/><inertial pos="0 0 0.1" mass="0.4" diaginertia="0.01 0.01 0.005"/>
</body></body></body></body></body></body></body></worldbody></mujoco>)";

kvr::World arm7_world() {
    const float masses[7] = {2.0f, 1.8f, 1.5f, 1.2f, 1.0f, 0.6f, 0.4f};
    std::optional<Link> below;
    // Holds the finished part of the chain below the link being made. Links are stored by value,
    // so a child has to be complete before its parent copies it.
    for (int i = 6; i >= 0; --i) {
        // Even links turn about z and odd ones about y, starting from z at the base, as in the
        // string above.
        const kvr::Vec3 axis = i % 2 == 0 ? kvr::Vec3{{0, 0, 1}} : kvr::Vec3{{0, 1, 0}};
        // The base link sits at the origin and the others 0.2 above their parent, so i = 0 is the
        // exception.
        Link l = inertial_link("link" + std::to_string(i), {{0, 0, i == 0 ? 0.0f : 0.2f}}, JointType::Revolute, axis,
                               {{{0, 0, 0.1f}}, masses[i], {{0.01f, 0.01f, 0.005f}}});
        // Attaches the previous link before below is overwritten by this one. On the first pass, i
        // = 6, there is nothing to attach and the link becomes the tip.
        if (below) l.children.push_back(*below);
        below = l;
    }
    kvr::World world;
    world.hierarchy.bodies.push_back(body(*below));
    return world;
}

// A branched tree (hinge, ball, slide, hinge; a second hinged body turned
// about y) and a free body whose mass comes from a box, a sphere, a cylinder
// and a capsule at offsets.
constexpr const char* kTreeMjcf = R"(<mujoco><option gravity="0 0 -9.81"/><worldbody>
<body pos="0 0 0.5"><joint type="hinge" axis="0 0 1"/><inertial pos="0.1 0 0.05" mass="1.5" diaginertia="0.02 0.03 0.025"/>
  <body pos="0.3 0 0"><joint type="ball"/><inertial pos="0.05 0.02 0" mass="1.0" diaginertia="0.01 0.012 0.008"/>
    <body pos="0.2 0.1 0"><joint type="slide" axis="0 1 0"/><inertial pos="0 0.1 -0.05" mass="0.5" diaginertia="0.004 0.003 0.005"/></body>
    <body pos="0 -0.2 0"><joint type="hinge" axis="1 0 0"/><inertial pos="0 -0.1 0" mass="0.7" diaginertia="0.006 0.002 0.006"/></body>
  </body>
</body>
<body pos="1 0 0" quat="0.9238795 0 0.3826834 0"><joint type="hinge" axis="0 1 0"/><inertial pos="0 0 -0.3" mass="0.8" diaginertia="0.01 0.01 0.002"/></body>
<body pos="0.5 0.5 1"><freejoint/>
  <geom type="box" size="0.1 0.2 0.3" pos="0.1 0 0"/>
  <geom type="sphere" size="0.1" pos="-0.1 0.05 0"/>
  <geom type="cylinder" size="0.05 0.2" pos="0 0 0.1"/>
  <geom type="capsule" size="0.04 0.15" pos="0 0.1 -0.1"/>
</body>
</worldbody></mujoco>)";

kvr::World tree_world() {
    Link slide = inertial_link("slider", {{0.2f, 0.1f, 0}}, JointType::Slide, {{0, 1, 0}},
                               {{{0, 0.1f, -0.05f}}, 0.5f, {{0.004f, 0.003f, 0.005f}}});
    Link hinge_x = inertial_link("hinge_x", {{0, -0.2f, 0}}, JointType::Revolute, {{1, 0, 0}},
                                 {{{0, -0.1f, 0}}, 0.7f, {{0.006f, 0.002f, 0.006f}}});
    Link ball = inertial_link("ball", {{0.3f, 0, 0}}, JointType::Ball, {{0, 0, 1}},
                              {{{0.05f, 0.02f, 0}}, 1.0f, {{0.01f, 0.012f, 0.008f}}});
    // The order must match the MJCF siblings, slide before hinge. Bodies and degrees of freedom
    // are compared by position, not by name, so swapping them would pair the wrong ones.
    ball.children = {slide, hinge_x};
    Link root = inertial_link("root", {{0, 0, 0.5f}}, JointType::Revolute, {{0, 0, 1}},
                              {{{0.1f, 0, 0.05f}}, 1.5f, {{0.02f, 0.03f, 0.025f}}});
    root.children.push_back(ball);
    Link tilted = inertial_link("tilted", {{1, 0, 0}}, JointType::Revolute, {{0, 1, 0}},
                                {{{0, 0, -0.3f}}, 0.8f, {{0.01f, 0.01f, 0.002f}}});
    // Quaternions here put w last, while the MJCF writes w first, so "0.9238795 0 0.3826834 0"
    // becomes (0, 0.38, 0, 0.92), a turn of 45 degrees about y.
    tilted.local_rotation = kvr::Quat{{0, 0.3826834f, 0, 0.9238795f}};

    Link floater = link("floater", {{0.5f, 0.5f, 1}});
    Geometry box;
    box.shape = ShapeType::Box;
    // Half extents along each axis, the same numbers the MJCF box takes.
    box.size = {0.1f, 0.2f, 0.3f};
    box.position = {{0.1f, 0, 0}};
    Geometry cylinder;
    cylinder.shape = ShapeType::Cylinder;
    // Radius and half length; the third entry has no counterpart in the MJCF size and stays 0. The
    // capsule below follows the same pattern.
    cylinder.size = {0.05f, 0.2f, 0};
    cylinder.position = {{0, 0, 0.1f}};
    Geometry capsule;
    capsule.shape = ShapeType::Capsule;
    capsule.size = {0.04f, 0.15f, 0};
    capsule.position = {{0, 0.1f, -0.1f}};
    // No inertial values are set on the floater, so both sides derive mass, centre and inertia
    // from the four shapes. That makes it the case that covers the compiler's shape formulas and
    // their summing.
    floater.geoms = {box, sphere(0.1f, {{-0.1f, 0.05f, 0}}), cylinder, capsule};

    kvr::World world;
    // Same order as the top-level MJCF bodies, for the same matching by index. The true marks the
    // free body, the counterpart of freejoint.
    world.hierarchy.bodies = {body(root), body(tilted), body(floater, true)};
    return world;
}

// Joints anchored away from their body's origin, a rotated body, and a
// jointless body welded to its parent (merged into it here).
constexpr const char* kAnchoredMjcf = R"(<mujoco><option gravity="0 0 -9.81"/><worldbody>
<body pos="0 0 0.3"><joint type="hinge" axis="0 1 0" pos="0.1 0 0"/><inertial pos="0.2 0 0" mass="1.2" diaginertia="0.01 0.02 0.02"/>
  <body pos="0.4 0 0" quat="0.9659258 0.2588190 0 0"><joint type="slide" axis="1 0 0" pos="0 0.05 0"/><inertial pos="0.1 0 0" mass="0.8" diaginertia="0.004 0.006 0.006"/>
    <body pos="0.3 0 0"><joint type="hinge" axis="0 0 1" pos="-0.05 0 0.02"/><inertial pos="0.1 0.02 0" mass="0.5" diaginertia="0.002 0.003 0.003"/>
      <body pos="0.25 0 0" quat="0.7071068 0 0 0.7071068"><inertial pos="0.05 0 0" mass="0.3" diaginertia="0.001 0.001 0.001"/></body>
    </body>
  </body>
</body>
</worldbody></mujoco>)";

kvr::World anchored_world() {
    // Has no joint, so it adds mass to its parent without adding a degree of freedom. It still
    // counts as a link of its own in the authored tree, which the body-by-body comparison relies
    // on.
    Link welded = link("welded", {{0.25f, 0, 0}});
    welded.local_rotation = kvr::Quat{{0, 0, 0.7071068f, 0.7071068f}};
    welded.inertial.pos = kvr::Vec3{{0.05f, 0, 0}};
    welded.inertial.mass = 0.3f;
    welded.inertial.diag_inertia = kvr::Vec3{{0.001f, 0.001f, 0.001f}};
    Link third = inertial_link("third", {{0.3f, 0, 0}}, JointType::Revolute, {{0, 0, 1}},
                               {{{0.1f, 0.02f, 0}}, 0.5f, {{0.002f, 0.003f, 0.003f}}});
    // Moves the joint's anchor in the link's own frame. A hinge then swings the link's origin on
    // an arc instead of turning it in place, which changes both the mass matrix and the bias
    // forces.
    third.joints[0].pos = {{-0.05f, 0, 0.02f}};
    third.children.push_back(welded);
    Link second = inertial_link("second", {{0.4f, 0, 0}}, JointType::Slide, {{1, 0, 0}},
                                {{{0.1f, 0, 0}}, 0.8f, {{0.004f, 0.006f, 0.006f}}});
    // A turn of 30 degrees about x, since sin 15° ≈ 0.2588, again with w last.
    second.local_rotation = kvr::Quat{{0.2588190f, 0, 0, 0.9659258f}};
    second.joints[0].pos = {{0, 0.05f, 0}};
    second.children.push_back(third);
    Link first = inertial_link("first", {{0, 0, 0.3f}}, JointType::Revolute, {{0, 1, 0}},
                               {{{0.2f, 0, 0}}, 1.2f, {{0.01f, 0.02f, 0.02f}}});
    first.joints[0].pos = {{0.1f, 0, 0}};
    first.children.push_back(second);
    kvr::World world;
    world.hierarchy.bodies.push_back(body(first));
    return world;
}

// Relative error with 1e-4 added to the divisor, so a peer value of 0 doesn't divide by zero. For
// a peer mass of 2 and ours at 2.0001 it gives about 5e-5, inside the limit of 1e-4 used below.
double relative_gap(double ours, double peer) { return std::fabs(ours - peer) / (1e-4 + std::fabs(peer)); }

// Peer positions: balls and free rotations store w first.
std::vector<double> to_peer_positions(const velorin_core::model::LowPhyScene& scene, const std::vector<float>& pos) {
    std::vector<double> out(pos.begin(), pos.end());
    for (const auto& joint : scene.joints) {
        // The other joint types have no quaternion, and their coordinates are the same on both
        // sides, so the plain copy already serves them.
        if (joint.type != velorin_core::model::JointType::R3) continue;
        const uint64_t i = joint.dof_pos_index;
        // Reads from pos and writes to out, so moving w to the front doesn't overwrite a component
        // still to be copied. The identity (0, 0, 0, 1) becomes (1, 0, 0, 0).
        out[i] = pos[i + 3];
        for (int k = 0; k < 3; ++k) out[i + 1 + k] = pos[i + k];
    }
    return out;
}

// Loads the MJCF into the peer and compiles the world, checks that both describe the same bodies,
// then compares dynamics at 100 random states. Bodies are compared first, so that a wrong mass
// shows up there and not merely as a puzzling matrix entry.
void compare_with_peer(const kvr::World& world, const char* mjcf, const char* file_name) {
    const velorin_test::PeerWorld peer(mjcf, file_name);
    ASSERT_NE(peer.model, nullptr) << peer.error;
    mjModel* m = peer.model;
    mjData* d = peer.data;
    auto compiled = compile::compile_world(world);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().display();
    const velorin_core::model::Model& model = *compiled;
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const auto& apparent = model.get<model::apparent::ApparentModel>();
    const auto& inertias = model.get<model::apparent::ApparentLinkInertias>().values;
    // The peer counts the fixed world as body 0, so its body b is our link b − 1. The comparison
    // needs equal counts, as it indexes both sides by the same numbers.
    ASSERT_EQ(static_cast<int>(apparent.links.size()), m->nbody - 1);
    ASSERT_EQ(static_cast<int>(scene.num_dof_vel), m->nv);

    // Bodies: mass, centre and the inertia about the centre, link axes.
    for (int b = 1; b < m->nbody; ++b) {
        SCOPED_TRACE(b);
        const auto& ours = inertias[b - 1];
        EXPECT_LT(relative_gap(ours.mass, m->body_mass[b]), 1e-4);
        const auto com = ours.center_of_mass();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(com[i], m->body_ipos[3 * b + i], 1e-5);
        // Our inertia is taken about the link's origin and the peer's about the centre. Passing
        // the mass negated makes from_com subtract the parallel-axis term it would normally add.
        // For the arm's first link, 0.03 − 2.0 · 0.1² = 0.01 about x.
        const auto about_com = korvane_math::spatial::RigidBodyInertia::from_com(-ours.mass, com, ours.inertia).inertia;
        double rot[9];
        // The peer stores principal moments plus the rotation of their axes, so this matrix is
        // needed to bring them back to the body's axes.
        mju_quat2Mat(rot, m->body_iquat + 4 * b);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double peer_value = 0;
                // Entry (r, c) of R · diag(I) · Rᵀ. Comparing full tensors avoids depending on the
                // order in which the peer sorts its principal axes.
                for (int k = 0; k < 3; ++k) peer_value += rot[3 * r + k] * m->body_inertia[3 * b + k] * rot[3 * c + k];
                EXPECT_NEAR(about_com(r, c), peer_value, 1e-6 + 1e-4 * std::fabs(peer_value)) << r << "," << c;
            }
        }
    }

    auto state = data::make_data(model);
    velorin_core::data::PipelineData workspace;
    // A fixed seed repeats the same sequence of states with the same standard library, so a
    // failing trial number can be found again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<double> full(m->nv * m->nv);
    for (int trial = 0; trial < 100; ++trial) {
        auto& dofs = state.get_mut<DofKinematics>();
        // Fills quaternion slots too, with values that aren't of unit length yet; the loop after
        // it puts that right.
        for (float& x : dofs.pos) x = uniform(random);
        for (const auto& joint : scene.joints) {
            if (joint.type != velorin_core::model::JointType::R3) continue;
            float* q = dofs.pos.data() + joint.dof_pos_index;
            // Both sides take rotations as unit quaternions, so the four random values are divided
            // by their length before either side sees them.
            const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (int k = 0; k < 4; ++k) q[k] /= n;
        }
        for (float& x : dofs.vel) x = uniform(random);
        const auto peer_pos = to_peer_positions(scene, dofs.pos);
        for (int i = 0; i < m->nq; ++i) d->qpos[i] = peer_pos[i];
        // Velocities need no reordering, unlike positions: both sides use three angular rates for
        // a ball or a free rotation, in the same order.
        for (int i = 0; i < m->nv; ++i) d->qvel[i] = dofs.vel[i];
        // The peer's stages run in order of dependence: body poses, then centre-of-mass
        // quantities, then the composite inertia that fills qM, then velocities, then the force
        // recursion. Its flag 0 leaves accelerations out, so qfrc_bias holds gravity and velocity
        // terms.
        mj_kinematics(m, d);
        mj_comPos(m, d);
        mj_crb(m, d);
        mj_comVel(m, d);
        mj_rne(m, d, 0, d->qfrc_bias);
        // qM is stored sparse, so it is expanded into the dense nv × nv array that the comparison
        // indexes.
        mj_fullM(m, full.data(), d->qM);

        const velorin_core::pipeline::RunContext context{model, state, workspace};
        // Has to come before the matrix stage, which works from the link poses and velocities that
        // belong to this trial's coordinates.
        velorin_core::pipeline::forward::ForwardKinematic::run(context);
        velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce::run_with_mems(
            context, velor_utils::mem::mem_pool());
        const auto& out = state.get<velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce>();
        // Gives near-zero entries an allowance in proportion to the scene's size. Where the peer
        // has 0, the tolerance below is 1e-6 · scale, so rounding noise doesn't fail the test.
        const double scale = std::fabs(full[0]) + 1.0;
        for (const auto& a : scene.articulations.articulations) {
            for (uint64_t r = 0; r < a.dof_count; ++r) {
                for (uint64_t c = 0; c < a.dof_count; ++c) {
                    const double peer_value = full[(a.dof_start + r) * m->nv + a.dof_start + c];
                    // Our matrix is stored as one dense row-major block per articulation, while
                    // the peer's covers the whole scene. With a dof_count of 7, entry (2, 3) lies
                    // 2 · 7 + 3 = 17 floats past the block's offset. Entries that couple two
                    // articulations have no slot here and are not compared.
                    const float ours = out.inertia_matrix[a.mass_matrix_offset + r * a.dof_count + c];
                    ASSERT_NEAR(ours, peer_value, 1e-4 * (std::fabs(peer_value) + 1e-2 * scale))
                        << "trial " << trial << " M(" << a.dof_start + r << ", " << a.dof_start + c << ")";
                }
            }
        }
        for (int r = 0; r < m->nv; ++r) {
            // Adding 1.0 sets a floor of 1e-4 for small forces; a peer value of 9 allows 1e-3. The
            // assert leaves at the first mismatch, so a bad state doesn't print hundreds of
            // failures.
            ASSERT_NEAR(out.bias_force[r], d->qfrc_bias[r], 1e-4 * (std::fabs(d->qfrc_bias[r]) + 1.0))
                << "trial " << trial << " bias " << r;
        }
    }
}

// A single serial chain with explicit inertias, the plainest of the three scenes and the best one
// to look at first when several fail.
TEST(PeerMassMatrixTest, Arm7) { compare_with_peer(arm7_world(), kArm7Mjcf, "velorin_hl_peer_arm7.xml"); }

// Adds ball and slide joints, branching, several articulations and the free body, and so covers
// the quaternion reordering and the block offsets.
TEST(PeerMassMatrixTest, TreeWithFreeBody) { compare_with_peer(tree_world(), kTreeMjcf, "velorin_hl_peer_tree.xml"); }

// Here the links of the authored tree outnumber the moving ones, so it also checks that merging
// keeps the welded body's own mass properties for the comparison.
TEST(PeerMassMatrixTest, AnchoredJointsAndAWeldedBody) {
    compare_with_peer(anchored_world(), kAnchoredMjcf, "velorin_hl_peer_anchored.xml");
}

}  // namespace
}  // namespace velorin_hl::testing
