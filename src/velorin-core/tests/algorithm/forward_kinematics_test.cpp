/*
 * Checks how dof positions and rates become link poses, link velocities and dof world axes: by
 * small scenes worked by hand, by the parent-to-child recursion, and by comparing two routes to
 * the same floats. World holds a model and the state built from it. A test writes DofKinematics
 * first, runs the kinematics, then reads LinkKinematics and GlobalTransforms. The separate axes
 * pass reads GlobalTransforms, so it comes after a run. Index 0 is the world itself, so the first
 * link added to a scene is number 1 in each per-link array.
 */
#include "velorin_core/algorithm/forward_kinematics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "korvane_math/spatial/eigen.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/joint_kinematics.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using korvane_math::Mat3;
using korvane_math::spatial::MotionVector;
using velorin_core::algorithm::forward_kinematics::compute_world_dof_axes;
using velorin_core::algorithm::forward_kinematics::forward_kinematics;
using velorin_core::algorithm::forward_kinematics::get_link_transforms_from_dofpos;
using velorin_core::algorithm::forward_kinematics::get_spherical_pos_vel;
using velorin_core::data::DofKinematics;
using velorin_core::data::GlobalTransforms;
using velorin_core::data::InstanceState;
using velorin_core::data::LinkKinematics;
using velorin_core::data::LowDataBuilder;
using velorin_core::model::LowPhyScene;

// An absolute bound: near 1 a float step is about 1.2e-7, which leaves some sixteen steps for
// rounding, and near 3 about eight.
constexpr float kTol = 2e-6f;

void expect_vec(const Vec3& actual, const Vec3& expected, float tol = kTol) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "component " << i;
}
void expect_mat(const Mat3& actual, const Mat3& expected, float tol = kTol) {
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(actual.data[i], expected.data[i], tol) << "entry " << i;
}

// The model must stay declared before the state: members are initialised in declaration order, and
// the state is built from the model already moved into place.
struct World {
    Model model;
    InstanceState state;
    explicit World(Model m) : model(std::move(m)), state(LowDataBuilder::build(model)) {}
    const LowPhyScene& scene() const { return model.get<LowPhyScene>(); }
    // Passes no buffer for dof axes, so the tests that compare axes call forward_kinematics
    // directly or run the separate pass afterwards.
    void run() {
        forward_kinematics(scene(), state.get_mut<LinkKinematics>(), state.get_mut<GlobalTransforms>(),
                           state.get<DofKinematics>());
    }
};

// Both hinges turn about z, so the quarter turns add up: link 1 stands at 90 degrees and link 2 at
// 180.
TEST(ForwardKinematics, TwoLinkPlanarChain) {
    LowPhySceneBuilder b(2);
    b.add_link(link(0, JointType::Hinge, pose(v3(0, 0, 1)), body(1, v3(0.5f, 0, 0), v3(1, 1, 1))));
    b.add_link(link(1, JointType::Hinge, pose(v3(1, 0, 0)), body(1, v3(0.5f, 0, 0), v3(1, 1, 1))));
    World w(finish(std::move(b)));
    const float half_pi = static_cast<float>(M_PI / 2);
    w.state.get_mut<DofKinematics>().pos = {half_pi, half_pi};
    w.state.get_mut<DofKinematics>().vel = {1.0f, 2.0f};
    w.run();
    const auto& g = w.state.get<GlobalTransforms>().transforms;
    // Entries are row by row: the first column (0, 1, 0) is where link 1's x axis points after the
    // quarter turn.
    expect_mat(g[1].rotation, Mat3{{0, -1, 0, 1, 0, 0, 0, 0, 1}});
    expect_vec(g[1].position, v3(0, 0, 1));
    expect_mat(g[2].rotation, Mat3{{-1, 0, 0, 0, -1, 0, 0, 0, 1}});
    // Joint 2 sits at (1, 0, 0) in link 1. The quarter turn takes that to (0, 1, 0), and link 1's
    // origin adds (0, 0, 1).
    expect_vec(g[2].position, v3(0, 1, 1));
    // The half turn sends (1, 0, 0) to (-1, 0, 0), then the origin (0, 1, 1) is added.
    expect_vec(g[2].transform_point(v3(1, 0, 0)), v3(-1, 1, 1));
    const auto& v = w.state.get<LinkKinematics>().velocities;
    expect_vec(v[1].angular, v3(0, 0, 1));
    // Linear velocity is that of the link's own origin, which lies on the hinge axis and so stays
    // still.
    expect_vec(v[1].linear, v3(0, 0, 0));
    // Rates add down the chain: 1 from the first hinge and 2 from the second.
    expect_vec(v[2].angular, v3(0, 0, 3));
    // The second origin moves with ω₁ × r = (−1, 0, 0) in the world: +x of its own frame.
    expect_vec(v[2].linear, v3(1, 0, 0));
    EXPECT_EQ(g[0].position, v3(0, 0, 0));
    // A joint velocity holds the joint's own share only: 2, without the 1 that comes from the
    // parent.
    EXPECT_EQ(w.state.get<LinkKinematics>().joint_velocities[2].angular, v3(0, 0, 2));
}

TEST(ForwardKinematics, JointMotionUnderFixedFrame) {
    const float deg30 = static_cast<float>(M_PI / 6);
    LowPhySceneBuilder b(2);
    // The axis has unit length (0.36 + 0.64 = 1), so an angle of 0.7 needs no scaling and a rate
    // of 2 gives (0, 1.2, 1.6).
    b.add_link(link(0, JointType::Hinge, pose(v3(1, 2, 3), about(v3(0, 0, 1), deg30)),
                    body(1, v3(0, 0, 0), v3(1, 1, 1)), v3(0, 0.6f, 0.8f)));
    b.add_link(link(0, JointType::Slide, pose(v3(0.5f, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1)), v3(0, 1, 0)));
    b.add_link(link(0, JointType::T3, pose(v3(0, 0, 1)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
    World w(finish(std::move(b)));
    // Values lie in link order: 0.7 turns the hinge, 0.25 moves the slide, and the last three
    // belong to the translation joint.
    w.state.get_mut<DofKinematics>().pos = {0.7f, 0.25f, 0.1f, 0.2f, 0.3f};
    w.state.get_mut<DofKinematics>().vel = {2.0f, 0.0f, 0.4f, 0.5f, 0.6f};
    w.run();
    const auto& local = w.state.get<LinkKinematics>().local_transforms;
    // The fixed frame stands on the left and the joint's turn on the right. The two axes differ,
    // so swapping the factors would give another rotation.
    const Mat3 expected =
        about(v3(0, 0, 1), deg30).rotation_matrix() * korvane_math::axis_angle_matrix(v3(0, 0.6f, 0.8f), 0.7f);
    expect_mat(local[1].rotation, expected);
    expect_vec(local[1].position, v3(1, 2, 3));
    expect_vec(w.state.get<LinkKinematics>().joint_velocities[1].angular, v3(0, 1.2f, 1.6f));
    // The slide adds 0.25 along its own y axis to the frame's offset of 0.5 in x.
    expect_vec(local[2].position, v3(0.5f, 0.25f, 0));
    // A translation moves by all three coordinates.
    expect_vec(local[3].position, v3(0.1f, 0.2f, 1.3f));
    expect_vec(w.state.get<LinkKinematics>().joint_velocities[3].linear, v3(0.4f, 0.5f, 0.6f));
}

// A quaternion that is not of unit length scales the rotation by its squared length. With (0, 0,
// 0, 2) the diagonal is w² = 4, where a formula of the form 1 - 2(y² + z²) would give 1 and hide
// the wrong length. Unit length is therefore a precondition on the stored positions.
TEST(ForwardKinematics, BallJointDoesNotNormalise) {
    LowPhySceneBuilder b(2);
    b.add_link(link(0, JointType::R3, PluckerTransform::identity(), body(1, v3(0, 0, 0), v3(1, 1, 1))));
    World w(finish(std::move(b)));
    w.state.get_mut<DofKinematics>().pos = {0, 0, 0, 2};
    w.run();
    expect_mat(w.state.get<GlobalTransforms>().transforms[1].rotation, Mat3{{4, 0, 0, 0, 4, 0, 0, 0, 4}});
}

TEST(ForwardKinematics, ChildOfRotatingParentFollowsMotionTransform) {
    World w(mixed_tree());
    set_mixed_state(w.state.get_mut<DofKinematics>());
    w.run();
    const auto& k = w.state.get<LinkKinematics>();
    // The loop dereferences the parent, so each link from index 2 on must have one in the mixed
    // tree.
    for (size_t i = 2; i < w.scene().links.size(); ++i) {
        const uint64_t parent = *w.scene().links[i].parent;
        const MotionVector& vp = k.velocities[parent];
        // The local pose takes child coordinates to the parent's. The transpose therefore brings
        // the parent's velocity into the child's axes, and ω_p × p is what the child's origin
        // gains by lying away from the parent's origin.
        const auto& r = k.local_transforms[i].rotation;
        const Vec3& p = k.local_transforms[i].position;
        // ω_i = Rᵀ ω_p + ω_J,  v_i = Rᵀ (v_p + ω_p × p) + v_J
        expect_vec(k.velocities[i].angular, korvane_math::transpose_mul(r, vp.angular) + k.joint_velocities[i].angular,
                   1e-5f);
        expect_vec(k.velocities[i].linear,
                   korvane_math::transpose_mul(r, vp.linear + korvane_math::cross(vp.angular, p)) +
                       k.joint_velocities[i].linear,
                   1e-5f);
    }
}

TEST(ForwardKinematics, WorldLinkOnlyChangesNothing) {
    World w(finish(LowPhySceneBuilder(2)));
    w.run();
    EXPECT_EQ(w.state.get<GlobalTransforms>().transforms.size(), 1u);
    // Filled beforehand so that the test sees the pass set the size itself: with no dofs the
    // result must be empty, with no old floats left at the end.
    std::vector<float> axes{1, 2, 3};
    compute_world_dof_axes(w.scene(), w.state.get<GlobalTransforms>(), axes);
    EXPECT_TRUE(axes.empty());
}

// This route takes positions alone, with no rates and no LinkKinematics, yet must agree with the
// full stage.
TEST(ForwardKinematics, TransformsFromDofPosMatchTheStage) {
    World w(mixed_tree());
    set_mixed_state(w.state.get_mut<DofKinematics>());
    w.run();
    // Declared before the transforms, so it is destroyed after them.
    velor_utils::mem::ObjectPools pools;
    const auto transforms = get_link_transforms_from_dofpos(w.scene(), w.state.get<DofKinematics>().pos, pools);
    const auto& g = w.state.get<GlobalTransforms>().transforms;
    ASSERT_EQ(transforms->size(), w.scene().links.size());
    for (size_t i = 0; i < transforms->size(); ++i) {
        // Exact equality, not a tolerance: both routes must round the same way.
        EXPECT_EQ((*transforms)[i].rotation, g[i].rotation);
        EXPECT_EQ((*transforms)[i].position, g[i].position);
    }
}

// Every joint other than a frame-axis hinge (translation, turn, ball, slide, hinge about
// another axis; rotated and unrotated frames) moves its link by the three-float formulas
// to the bit: L = J then F (a turn keeps p_F, an unrotated frame R_J), G = L then
// G_parent, v = X·v_parent + v_J, from the parent's results as the stage left them.
TEST(ForwardKinematics, OtherJointsMoveByTheThreeFloatFormulasToTheBit) {
    using velorin_core::model::JointType;
    namespace joint_kinematics = velorin_core::model::joint::kinematics;
    World w(mixed_tree());
    set_mixed_state(w.state.get_mut<DofKinematics>());
    w.run();
    const auto& dofs = w.state.get<DofKinematics>();
    const auto& kinematics = w.state.get<LinkKinematics>();
    const auto& g = w.state.get<GlobalTransforms>().transforms;
    // Compares memory, not values, so it is stricter than ==: +0 and -0 count as different here.
    const auto same_bits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    size_t checked = 0;
    for (size_t i = 1; i < w.scene().links.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& link = w.scene().links[i];
        // A value of zero or more marks a hinge about a frame axis. Those take the shorter path
        // and are held to a tolerance in FrameAxisHingesTurnAsTheGeneralFormula.
        if (link.hinge_axis >= 0) continue;
        const auto& joint = w.scene().joints[link.joint];
        const PluckerTransform motion = joint_kinematics::joint_transform(joint, dofs.pos.data() + joint.dof_pos_index);
        // The general product comes first; for turning joints its rounding is then undone below,
        // where the exact value is already known.
        PluckerTransform l = joint_kinematics::link_local_transform(link.local_transform, motion);
        if (joint.type == JointType::Hinge || joint.type == JointType::R3) {
            // Even a product with the identity can change bits, since -0 + 0 gives +0, so an
            // unrotated frame must take the joint's rotation as it is.
            if (link.unrotated) l.rotation = motion.rotation;
            l.position = link.local_transform.position;
        }
        const uint64_t parent = w.scene().parent_of(i);
        // A link on the world takes its local pose unchanged, for the same reason: multiplying by
        // the world's identity pose could alter the sign of a zero.
        const PluckerTransform global = parent == 0 ? l : PluckerTransform::mul_transform(l, g[parent]);
        const MotionVector vj = joint_kinematics::joint_velocity(joint, dofs.vel.data() + joint.dof_vel_index);
        // The parent's velocity is read from the stage's own output, so a mismatch shows at the
        // link where it arises and is not carried further down.
        const MotionVector velocity = l.apply_motion(kinematics.velocities[parent]) + vj;
        EXPECT_TRUE(same_bits(kinematics.local_transforms[i], l));
        EXPECT_TRUE(same_bits(g[i], global));
        EXPECT_TRUE(same_bits(kinematics.velocities[i], velocity));
        EXPECT_TRUE(same_bits(kinematics.joint_velocities[i], vj));
        ++checked;
    }
    // Guards against a loop that skips too much: without the count, a tree made only of frame-axis
    // hinges would pass with nothing compared.
    EXPECT_EQ(checked, 5u);
}

// Hinges about a frame axis take a shorter path than other axes; poses and
// world axes must be those of the general turn, in rotated and unrotated frames.
TEST(ForwardKinematics, FrameAxisHingesTurnAsTheGeneralFormula) {
    // One pass for each of x, y and z. All three hinges of a chain share the axis, while their
    // frames are rotated, unrotated and rotated again.
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Vec3 axis = Vec3::unit(k);
        LowPhySceneBuilder b(2);
        const uint64_t rotated = b.add_link(link(0, JointType::Hinge, pose(v3(0.2f, 0, 1), about(v3(1, 1, 0), 0.5f)),
                                                 body(1, v3(0.1f, 0, 0), v3(1, 1, 1)), axis));
        const uint64_t unrotated = b.add_link(
            link(rotated, JointType::Hinge, pose(v3(0, 0.3f, 0.4f)), body(1, v3(0, 0.1f, 0), v3(1, 1, 1)), axis));
        b.add_link(link(unrotated, JointType::Hinge, pose(v3(0.1f, 0, 0.2f), about(v3(0, 1, 1), -0.8f)),
                        body(1, v3(0, 0, 0.1f), v3(1, 1, 1)), axis));
        World w(finish(std::move(b)));
        const std::vector<float> q{0.7f, -1.9f, 2.6f};
        w.state.get_mut<DofKinematics>().pos = q;
        w.state.get_mut<DofKinematics>().vel = {0.4f, -0.3f, 1.2f};
        // Six floats for each of the three hinges. This buffer gets its size here, while the
        // vector for the separate pass starts empty.
        std::vector<float> axes(6 * 3);
        forward_kinematics(w.scene(), w.state.get_mut<LinkKinematics>(), w.state.get_mut<GlobalTransforms>(),
                           w.state.get<DofKinematics>(), axes);
        const auto& g = w.state.get<GlobalTransforms>().transforms;
        const auto& local = w.state.get<LinkKinematics>().local_transforms;
        // Holds the world pose of the link before. That is enough only because each link here
        // hangs from the one added just before it.
        PluckerTransform up = PluckerTransform::identity();
        for (size_t i = 1; i < 4; ++i) {
            const PluckerTransform& fixed = w.scene().links[i].local_transform;
            // A hinge leaves the frame's position alone and turns only its rotation. The index is
            // i - 1 because the world link has no dof and each hinge has one.
            const PluckerTransform l{fixed.rotation * korvane_math::axis_angle_matrix(axis, q[i - 1]), fixed.position};
            up = PluckerTransform::mul_transform(l, up);
            expect_mat(local[i].rotation, l.rotation);
            expect_vec(local[i].position, l.position);
            expect_mat(g[i].rotation, up.rotation);
            expect_vec(g[i].position, up.position);
        }
        std::vector<float> separate;
        compute_world_dof_axes(w.scene(), w.state.get<GlobalTransforms>(), separate);
        EXPECT_EQ(axes, separate);
    }
}

// Without the local terms (local poses, joint velocities) forward kinematics leaves them as
// they were and writes world poses, link velocities and dof world axes to the same bits.
TEST(ForwardKinematics, LeavingOutTheLocalTermsChangesNothingElse) {
    // Captures nothing, so it converts to the plain function pointer that Case holds.
    const auto hinge_chain = [] {
        LowPhySceneBuilder b(2);
        const uint64_t rotated = b.add_link(link(0, JointType::Hinge, pose(v3(0.2f, 0, 1), about(v3(1, 1, 0), 0.5f)),
                                                 body(1, v3(0.1f, 0, 0), v3(1, 1, 1)), v3(0, 1, 0)));
        const uint64_t unrotated = b.add_link(link(rotated, JointType::Hinge, pose(v3(0, 0.3f, 0.4f)),
                                                   body(1, v3(0, 0.1f, 0), v3(1, 1, 1)), v3(0, 0, 1)));
        b.add_link(link(unrotated, JointType::Hinge, pose(v3(0.1f, 0, 0.2f), about(v3(0, 1, 1), -0.8f)),
                        body(1, v3(0, 0, 0.1f), v3(1, 1, 1)), v3(1, 0, 0)));
        return finish(std::move(b));
    };
    struct Case {
        const char* name;
        Model (*make)();
    };
    const Case cases[] = {{"every joint type", mixed_tree}, {"frame-axis hinges, rotated frames", hinge_chain}};
    const auto same_bits = [](const auto& a, const auto& b) {
        // Sizes are compared first, which keeps memcmp from reading past the shorter array.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two worlds from the same maker get the same dofs, so the flag in the second call is the
        // only difference in what goes in.
        World full(c.make());
        World lean(c.make());
        DofKinematics& dofs = full.state.get_mut<DofKinematics>();
        // The name also selects the dof values, so renaming this case means changing the string
        // here too; otherwise the mixed tree would get the three-hinge values.
        if (std::string_view(c.name) == "every joint type") {
            set_mixed_state(dofs);
        } else {
            dofs.pos = {0.7f, -1.9f, 2.6f};
            dofs.vel = {0.4f, -0.3f, 1.2f};
        }
        lean.state.get_mut<DofKinematics>() = dofs;
        LinkKinematics& untouched = lean.state.get_mut<LinkKinematics>();
        // Marker values make a write visible: an array still in its initial state could match a
        // result by chance.
        for (auto& l : untouched.local_transforms) l.position = v3(7, 7, 7);
        for (auto& v : untouched.joint_velocities) v = MotionVector{v3(7, 7, 7), v3(7, 7, 7)};
        // A copy, not a reference, since the call below works on the same object.
        const LinkKinematics before = untouched;
        std::vector<float> full_axes(6 * full.scene().num_dof_vel);
        std::vector<float> lean_axes(full_axes.size());
        forward_kinematics(full.scene(), full.state.get_mut<LinkKinematics>(), full.state.get_mut<GlobalTransforms>(),
                           full.state.get<DofKinematics>(), full_axes);
        // The last argument, false, leaves out the local terms; link velocities are still due, and
        // are compared below.
        forward_kinematics(lean.scene(), untouched, lean.state.get_mut<GlobalTransforms>(),
                           lean.state.get<DofKinematics>(), lean_axes, false);
        EXPECT_TRUE(
            same_bits(full.state.get<GlobalTransforms>().transforms, lean.state.get<GlobalTransforms>().transforms));
        EXPECT_TRUE(same_bits(full.state.get<LinkKinematics>().velocities, untouched.velocities));
        EXPECT_TRUE(same_bits(full_axes, lean_axes));
        EXPECT_TRUE(same_bits(untouched.local_transforms, before.local_transforms));
        EXPECT_TRUE(same_bits(untouched.joint_velocities, before.joint_velocities));
    }
}

TEST(DofWorldAxes, HingeAboutZAtAnOffset) {
    LowPhySceneBuilder b(2);
    b.add_link(link(0, JointType::Hinge, pose(v3(1, 2, 3)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
    World w(finish(std::move(b)));
    w.run();
    std::vector<float> axes;
    compute_world_dof_axes(w.scene(), w.state.get<GlobalTransforms>(), axes);
    // Angular part first, then the linear velocity at the world origin for a unit rate: (1, 2, 3)
    // × (0, 0, 1) = (2, -1, 0).
    EXPECT_EQ(axes, (std::vector<float>{0, 0, 1, 2, -1, 0}));
}

// Every link's world velocity is the sum of its ancestors' dof axes times their rates.
TEST(DofWorldAxes, AreTheColumnsOfTheWorldJacobian) {
    World w(mixed_tree());
    set_mixed_state(w.state.get_mut<DofKinematics>());
    velorin_core::data::PipelineData workspace;
    const velorin_core::pipeline::RunContext context{w.model, w.state, workspace};
    velorin_core::pipeline::forward::ForwardKinematic::run(context);
    velorin_core::pipeline::forward::ComputeDofWorldAxes::run(context);
    const auto& axes = w.state.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
    const auto& vel = w.state.get<DofKinematics>().vel;
    ASSERT_EQ(axes.size(), 6 * vel.size());
    // Written inside the kinematics loop, they are the floats of the separate pass.
    std::vector<float> separate;
    compute_world_dof_axes(w.scene(), w.state.get<GlobalTransforms>(), separate);
    EXPECT_EQ(axes, separate);
    velorin_core::model::LinkTraversalPath path;
    for (size_t i = 1; i < w.scene().links.size(); ++i) {
        MotionVector sum = MotionVector::zero();
        path.rebuild_from(w.scene(), i, false);
        for (uint64_t l : path.links) {
            const auto& joint = w.scene().joints[w.scene().links[l].joint];
            // Rates have their own index: a ball joint takes four positions but three rates, so
            // dof_pos_index would pick the wrong columns after one.
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                // Components 0 to 2 are angular and 3 to 5 linear, in the axes as in the sum.
                for (size_t c = 0; c < 6; ++c) sum[c] += axes[6 * d + c] * vel[d];
            }
        }
        // Stored link velocities are in the link's own frame, so they are brought to the world
        // frame before being compared with a sum of world axes.
        const MotionVector expected = LinkKinematics::get_link_velocity_base(w.state.get<LinkKinematics>().velocities,
                                                                             i, w.state.get<GlobalTransforms>());
        expect_vec(sum.angular, expected.angular, 2e-5f);
        expect_vec(sum.linear, expected.linear, 2e-5f);
    }
}

TEST(SphericalPosVel, AxisAngleAndRate) {
    DofKinematics k;
    const Quat q = about(v3(0, 0, 1), static_cast<float>(M_PI / 2));
    k.pos = {q.x, q.y, q.z, q.w};
    // Only the part along the axis counts as the rate: (0.5, 0, 2) · (0, 0, 1) = 2, and the 0.5
    // across it drops out.
    k.vel = {0.5f, 0.0f, 2.0f};
    const auto r = get_spherical_pos_vel(k, 0, 0);
    ASSERT_TRUE(r.has_value());
    expect_vec(r->axis, v3(0, 0, 1));
    EXPECT_NEAR(r->angle, static_cast<float>(M_PI / 2), 1e-6f);
    EXPECT_NEAR(r->rate, 2.0f, 1e-6f);
    // The negated quaternion is the same rotation.
    k.pos = {-q.x, -q.y, -q.z, -q.w};
    const auto n = get_spherical_pos_vel(k, 0, 0);
    ASSERT_TRUE(n.has_value());
    expect_vec(n->axis, v3(0, 0, 1));
    EXPECT_NEAR(n->angle, static_cast<float>(M_PI / 2), 1e-6f);
    // With no turn there is no axis to report, so the result is empty.
    k.pos = {0, 0, 0, 1};
    EXPECT_FALSE(get_spherical_pos_vel(k, 0, 0).has_value());
}

}  // namespace
