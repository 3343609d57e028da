// The articulated-body solve against the dense mass matrix: on random trees of
// every joint type (hinges, slides, balls, free bases) at random poses,
// x = (M + diag(armature + extra))⁻¹ b must agree with a float64 solve of the
// matrix the composite-rigid-body routine forms.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "korvane_math/ext/unit_quat_ext.hpp"
#include "velorin_core/algorithm/articulated_body.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/algorithm/inertia_matrix_method/composite_rigidbody_algrithm.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using velorin_core::algorithm::articulated_body::solve_articulation;
using velorin_core::algorithm::articulated_body::TreeInput;
using velorin_core::data::DofKinematics;
using velorin_core::data::GlobalTransforms;
using velorin_core::data::InstanceState;
using velorin_core::data::LinkKinematics;
using velorin_core::data::LowDataBuilder;
using velorin_core::model::JointArmatures;
using velorin_core::model::LinkInertias;
using velorin_core::model::LowPhyScene;

enum class Shape {
    Chain,     // each link hangs from the one before
    Branched,  // each link hangs from a random earlier one
};

struct TreeCase {
    const char* name;
    Shape shape;
    uint64_t links;
    bool free_base;  // a free body (translation, then ball) at the root
    bool balls;      // balls among the joints
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

float uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

Vec3 random_vec(std::mt19937& rng, float lo, float hi) {
    return v3(uniform(rng, lo, hi), uniform(rng, lo, hi), uniform(rng, lo, hi));
}

// The angle stays within 3 radians either way, just short of a half turn.
Quat random_rotation(std::mt19937& rng) {
    return about(random_vec(rng, -1.0f, 1.0f) + v3(0.01f, 0.0f, 0.0f), uniform(rng, -3.0f, 3.0f));
}

Vec3 random_axis(std::mt19937& rng) {
    const Vec3 axis = random_vec(rng, -1.0f, 1.0f) + v3(0.0f, 0.0f, 0.05f);
    return (1.0f / korvane_math::norm(axis)) * axis;
}

// A random tree of the case's shape at a random pose, with armatures.
InstanceState random_world(const TreeCase& c, std::mt19937& rng, Model& model) {
    LowPhySceneBuilder b(2);
    uint64_t first_body = 0;
    if (c.free_base) {
        // The free base is two links: a translation joint without inertia, then a ball that
        // carries the body. Only the second goes into bodies, so no random link hangs from the
        // bare translation link.
        const uint64_t base = b.add_link(link(0, JointType::T3, pose(random_vec(rng, -1, 1)), std::nullopt));
        first_body = b.add_link(link(base, JointType::R3, pose(v3(0, 0, 0)),
                                     body(2.0f, random_vec(rng, -0.1f, 0.1f), random_vec(rng, 0.05f, 0.2f))));
    }
    std::vector<uint64_t> bodies;
    // Link 0 is the world, so 0 here means that no base was made. The first random link then hangs
    // from the world and the later ones from a body, which keeps the tree a single articulation.
    if (first_body != 0) bodies.push_back(first_body);
    for (uint64_t i = 0; i < c.links; ++i) {
        uint64_t parent = 0;
        if (!bodies.empty()) {
            parent = c.shape == Shape::Chain ? bodies.back()
                                             : bodies[std::uniform_int_distribution<size_t>(0, bodies.size() - 1)(rng)];
        }
        // Without balls the draw is 0 or 1, a hinge or a slide; with them 2 is possible too and
        // gives R3.
        const int kind = std::uniform_int_distribution<int>(0, c.balls ? 2 : 1)(rng);
        const JointType type = kind == 0 ? JointType::Hinge : kind == 1 ? JointType::Slide : JointType::R3;
        const auto inertia =
            body(uniform(rng, 0.2f, 1.5f), random_vec(rng, -0.15f, 0.15f), random_vec(rng, 0.01f, 0.05f));
        bodies.push_back(b.add_link(
            link(parent, type, pose(random_vec(rng, -0.3f, 0.3f), random_rotation(rng)), inertia, random_axis(rng))));
    }
    model = finish(std::move(b));
    // There is one armature per joint, not per dof, so the three dofs of a ball share one value.
    for (float& armature : model.get_mut<JointArmatures>().values) armature = uniform(rng, 0.0f, 0.05f);
    InstanceState state = LowDataBuilder::build(model);
    const LowPhyScene& scene = model.get<LowPhyScene>();
    auto& kinematics = state.get_mut<DofKinematics>();
    for (const auto& joint : scene.joints) {
        // Positions have their own index, because a ball takes four position values but only three
        // velocity dofs.
        float* q = kinematics.pos.data() + joint.dof_pos_index;
        // A ball's coordinates are a quaternion stored as x, y, z, w; four independent random
        // numbers would not form a rotation.
        if (joint.type == JointType::R3) {
            const Quat r = random_rotation(rng);
            q[0] = r.x;
            q[1] = r.y;
            q[2] = r.z;
            q[3] = r.w;
        } else {
            for (uint64_t k = 0; k < joint.coordinate_count(); ++k) q[k] = uniform(rng, -1.0f, 1.0f);
        }
    }
    // Must run after the positions are written: the dense matrix and the solve under test both
    // read the local transforms that this pass brings up to date.
    velorin_core::algorithm::forward_kinematics::forward_kinematics(
        scene, state.get_mut<LinkKinematics>(), state.get_mut<GlobalTransforms>(), state.get<DofKinematics>());
    return state;
}

class ArticulatedBodySolve : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ArticulatedBodySolve, AgreesWithTheDenseMassMatrix) {
    const TreeCase& c = GetParam();
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        // The seed drives every random draw of the round, so the case name and seed in a failure
        // message are enough to repeat it.
        std::mt19937 rng(seed);
        Model model;
        InstanceState state = random_world(c, rng, model);
        const LowPhyScene& scene = model.get<LowPhyScene>();
        // The checks below use scene dof d directly as row d of the matrix, which holds only while
        // one articulation covers all the dofs.
        ASSERT_EQ(scene.articulations.size(), 1u);
        const auto& articulation = scene.articulations[0];
        const uint64_t n = articulation.dof_count;
        const auto& local = state.get<LinkKinematics>().local_transforms;
        std::vector<float> packed(scene.articulations.mass_matrix_size, 0.0f);
        velorin_core::algorithm::inertia_matrix_method::compute_generalized_inertia_matrix(
            scene, model.get<LinkInertias>(), {local, packed}, velor_utils::mem::mem_pool());

        const std::vector<float>& armatures = model.get<JointArmatures>().values;
        std::vector<float> extra(n);
        std::vector<float> b(n);
        for (uint64_t d = 0; d < n; ++d) {
            extra[d] = uniform(rng, 0.0f, 0.1f);
            b[d] = uniform(rng, -2.0f, 2.0f);
        }
        Eigen::MatrixXd m(n, n);
        for (uint64_t r = 0; r < n; ++r) {
            // The packed block is row-major: with n = 3, row 2 and column 1 is entry 7 after the
            // block's offset.
            for (uint64_t col = 0; col < n; ++col) m(r, col) = packed[articulation.mass_matrix_offset + r * n + col];
        }
        // The mass matrix routine is not given the armatures, so they are added here, each joint's
        // value on all its dofs. A ball whose dof_vel_index is 6 adds its value to rows 6, 7 and
        // 8.
        for (uint64_t j = 0; j < scene.joints.size(); ++j) {
            const auto& joint = scene.joints[j];
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                m(d, d) += armatures[j];
            }
        }
        Eigen::VectorXd rhs(n);
        for (uint64_t d = 0; d < n; ++d) {
            m(d, d) += extra[d];
            rhs(d) = b[d];
        }
        // Solving in double keeps the reference's own solve error small beside that of the float
        // solve under test.
        const Eigen::VectorXd expected = m.ldlt().solve(rhs);

        // The solve receives the tree, its transforms and its inertias but not the dense matrix,
        // so the two results share inputs and no intermediate values.
        const TreeInput input{&scene, local, model.get<LinkInertias>().values, armatures};
        // x goes in as the right-hand side and is overwritten with the solution, so b stays as it
        // was.
        std::vector<float> x = b;
        ASSERT_TRUE(solve_articulation(input, articulation, extra, x, velor_utils::mem::mem_pool()));
        // The tolerance follows the largest component of the solution, so small components are not
        // held to their own size. If the largest is 50, each dof may be off by 0.01.
        const double scale = expected.cwiseAbs().maxCoeff();
        for (uint64_t d = 0; d < n; ++d) {
            EXPECT_NEAR(x[d], expected(d), 2e-4 * scale) << c.name << " seed " << seed << " dof " << d;
        }
    }
}

// In the free base case the two base links come on top of the 10 random ones and add six dofs.
INSTANTIATE_TEST_SUITE_P(RandomTrees, ArticulatedBodySolve,
                         ::testing::Values(TreeCase{"hinge_and_slide_chain", Shape::Chain, 12, false, false},
                                           TreeCase{"branched", Shape::Branched, 16, false, false},
                                           TreeCase{"branched_balls", Shape::Branched, 12, false, true},
                                           TreeCase{"free_base_branched_balls", Shape::Branched, 10, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds two hinges in series and removes the outer link's mass, then checks that the solve
// reports failure through its return value, and that an armature on the outer joint alone makes it
// succeed.
TEST(ArticulatedBodySolve, AJointThatMovesNoMassIsNotPositiveDefinite) {
    // A hinge whose link and subtree weigh nothing has a zero pivot.
    LowPhySceneBuilder b(2);
    const uint64_t arm = b.add_link(
        link(0, JointType::Hinge, pose(v3(0, 0, 0)), body(1.0f, v3(0.2f, 0, 0), v3(0.01f, 0.01f, 0.01f)), v3(0, 1, 0)));
    b.add_link(link(arm, JointType::Hinge, pose(v3(0.4f, 0, 0)), body(1.0f, v3(0.2f, 0, 0), v3(0.01f, 0.01f, 0.01f)),
                    v3(0, 1, 0)));
    Model model = finish(std::move(b));
    // No forward kinematics is run, so the transforms are those the builder leaves. The pose does
    // not matter here, because a massless outer link gives a zero pivot in any pose.
    InstanceState state = LowDataBuilder::build(model);
    const LowPhyScene& scene = model.get<LowPhyScene>();
    std::vector<korvane_math::spatial::RigidBodyInertia> inertias = model.get<LinkInertias>().values;
    // Index 2 is the outer link, since 0 is the world and 1 the arm. The change is made on a copy,
    // so the model keeps its inertias.
    inertias[2] = korvane_math::spatial::RigidBodyInertia::zero();
    const std::vector<float> armatures(scene.joints.size(), 0.0f);
    const TreeInput input{&scene, state.get<LinkKinematics>().local_transforms, inertias, armatures};
    // Extra terms are added to the diagonal just as armatures are, so both must be zero for the
    // pivot to stay zero.
    const std::vector<float> extra(2, 0.0f);
    std::vector<float> x = {1.0f, 1.0f};
    EXPECT_FALSE(solve_articulation(input, scene.articulations[0], extra, x, velor_utils::mem::mem_pool()));
    // An armature on that joint gives the pivot its own inertia.
    const std::vector<float> armed = {0.0f, 0.1f};
    // Armatures are indexed by joint and inertias by link with the world first, so armature 1 and
    // inertia 2 belong to the same outer hinge. Its pivot is now 0 + 0.1.
    const TreeInput with_armature{&scene, state.get<LinkKinematics>().local_transforms, inertias, armed};
    // Set again because the solve works in place and the failed call may have changed it.
    x = {1.0f, 1.0f};
    EXPECT_TRUE(solve_articulation(with_armature, scene.articulations[0], extra, x, velor_utils::mem::mem_pool()));
}

}  // namespace
