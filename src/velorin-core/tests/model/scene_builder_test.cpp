/*
 * Exercises the builder that turns link, mocap, material and collider descriptions into the flat
 * tables of a scene, and two readers of those tables, the joint position check and the walk to the
 * root. Links are numbered in the order they are added, after the world at index 0, and a link's
 * parent or a collider's material has to be there already. Tables over whole trees, such as the
 * articulations and the map from dofs to links, are computed once the links are in place.
 */
#include "velorin_core/model/scene_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fatal_text.hpp"
#include "velorin_core/model/subtree.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using velorin_core::model::kNoIndex;
using velorin_core::model::LowPhyScene;
using velorin_core::model::SpringMode;
using velorin_core::model::SubtreeModel;

// As a joint bound, infinity leaves that side free.
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(LowPhySceneBuilder, EmptySceneHasOnlyTheWorld) {
    Model model = finish(LowPhySceneBuilder(2));
    const LowPhyScene& scene = model.get<LowPhyScene>();
    EXPECT_EQ(scene.links.size(), 1u);
    EXPECT_FALSE(scene.links[0].parent.has_value());
    EXPECT_EQ(scene.links[0].joint, kNoIndex);
    EXPECT_EQ(scene.joints.size(), 0u);
    EXPECT_EQ(scene.num_dof_vel, 0u);
    EXPECT_EQ(scene.articulations.size(), 0u);
    EXPECT_EQ(scene.articulations.mass_matrix_size, 0u);
    EXPECT_EQ(model.get<SubtreeModel>().masses, std::vector<float>{0.0f});
}

TEST(LowPhySceneBuilder, LimitsFollowFiniteBounds) {
    struct Case {
        JointType type;
        float lower, upper;
        size_t dof_limits, spherical_limits;
    };
    // For a hinge or slide one finite side is enough for a limit, and a ball gets a spherical
    // limit instead. A translation joint gets neither, even with two finite bounds.
    const Case cases[] = {
        {JointType::Hinge, -kInf, 2.0f, 1, 0}, {JointType::Hinge, -kInf, kInf, 0, 0},
        {JointType::Slide, -1.0f, 1.0f, 1, 0}, {JointType::R3, 0.5f, kInf, 0, 1},
        {JointType::T3, -1.0f, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        LowPhySceneBuilder b(2);
        LowLinkDesc d = link(0, c.type, PluckerTransform::identity(), body(1, v3(0, 0, 0), v3(1, 1, 1)));
        d.lower = c.lower;
        d.upper = c.upper;
        b.add_link(d);
        const LowPhyScene& scene = b.scene();
        EXPECT_EQ(scene.dof_limits.size(), c.dof_limits);
        EXPECT_EQ(scene.spherical_limits.size(), c.spherical_limits);
        // The index is into the table for the joint's kind; with one joint per builder it is 0 or
        // kNoIndex.
        EXPECT_EQ(scene.joints[0].limit, c.dof_limits + c.spherical_limits > 0 ? 0 : kNoIndex);
        if (c.spherical_limits == 1) {
            EXPECT_EQ(scene.spherical_limits[0].limit, kInf);
        }
        if (c.dof_limits == 1) {
            EXPECT_EQ(scene.dof_limits[0].upper, c.upper);
        }
    }
}

TEST(LowPhySceneBuilder, SpringModesRecordDampingAndSprings) {
    LowPhySceneBuilder b(2);
    auto add = [&b](SpringMode mode, float damping, JointType type = JointType::Hinge) {
        LowLinkDesc d = link(0, type, PluckerTransform::identity(), body(1, v3(0, 0, 0), v3(1, 1, 1)));
        d.mode = mode;
        d.damping = damping;
        d.stiffness = 3.0f;
        d.target_pos = 0.25f;
        b.add_link(d);
    };
    // Each link hangs from the world, so dofs are numbered in the order of these calls: hinges 0
    // to 4, then balls 5-7 and 8-10. The first two have no damping but still get a spring.
    add(SpringMode::Force, 0.0f);
    add(SpringMode::Acceleration, 0.0f);
    add(SpringMode::Force, 2.0f);
    add(SpringMode::Acceleration, 4.0f);
    add(SpringMode::None, 5.0f);
    // A ball's damper acts on its three dofs, in either mode; it gets no spring.
    add(SpringMode::Force, 5.0f, JointType::R3);
    add(SpringMode::Acceleration, 6.0f, JointType::R3);
    const LowPhyScene& scene = b.scene();
    // One entry per joint. Mode None drops its damping of 5, and dampings in acceleration mode go
    // to the per-dof table.
    EXPECT_EQ(scene.joint_force_dampings, (std::vector<float>{0, 0, 2, 0, 0, 5, 0}));
    // One entry per dof, 5 × 1 + 2 × 3 = 11, so the last ball's 6 appears three times.
    EXPECT_EQ(scene.dof_acc_dampings, (std::vector<float>{0, 0, 0, 4, 0, 0, 0, 0, 6, 6, 6}));
    ASSERT_EQ(scene.dof_springs.size(), 4u);
    EXPECT_FALSE(scene.dof_springs[0].acceleration_mode);
    EXPECT_TRUE(scene.dof_springs[1].acceleration_mode);
    EXPECT_EQ(scene.dof_springs[3].dof_vel_index, 3u);
    EXPECT_EQ(scene.dof_springs[3].target_pos, 0.25f);
}

TEST(LowPhySceneBuilder, FloatingBaseIsTranslationThenBall) {
    LowPhySceneBuilder b(2);
    const uint64_t t = b.add_link(link(0, JointType::T3, PluckerTransform::identity(), std::nullopt));
    b.add_link(link(t, JointType::R3, PluckerTransform::identity(), body(2, v3(0, 0, 0), v3(1, 1, 1))));
    b.compute_articulations();
    b.compute_dof_to_link();
    const LowPhyScene& scene = b.scene();
    // The ball has four position coordinates but three velocities: 3 + 4 = 7 against 3 + 3 = 6.
    EXPECT_EQ(scene.num_dof_pos, 7u);
    EXPECT_EQ(scene.num_dof_vel, 6u);
    // The translation link was added without an inertia; the mass sits on the ball link.
    EXPECT_TRUE(scene.links[1].is_virtual);
    EXPECT_FALSE(scene.links[2].is_virtual);
    ASSERT_EQ(scene.articulations.size(), 1u);
    EXPECT_EQ(scene.articulations[0].dof_parents, (std::vector<int64_t>{-1, 0, 1, 2, 3, 4}));
    EXPECT_TRUE(scene.articulations[0].single_chain);
    EXPECT_EQ(scene.joints.euclidean_run, 0u);  // the ball's four coordinates have three dofs
    EXPECT_EQ(scene.dof_to_link, (std::vector<uint64_t>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(scene.subspace_axes.size(), 36u);
    // Dof 3 is the ball's x rotation: (e_x; 0).
    EXPECT_THAT(std::vector<float>(scene.subspace_axes.begin() + 18, scene.subspace_axes.begin() + 24),
                testing::ElementsAre(1, 0, 0, 0, 0, 0));
}

TEST(LowPhySceneBuilder, ArticulationsPackTheirBlocks) {
    Model model = mixed_tree();
    const LowPhyScene& scene = model.get<LowPhyScene>();
    ASSERT_EQ(scene.articulations.size(), 2u);
    const auto& first = scene.articulations[0];
    const auto& second = scene.articulations[1];
    EXPECT_EQ(first.dof_count, 11u);
    EXPECT_EQ(first.link_start, 1u);
    EXPECT_EQ(first.link_count, 5u);
    // T3 0-2, R3 3-5, hinge 6 (under the ball), slide 7, second ball 8-10 (under the first ball).
    EXPECT_EQ(first.dof_parents, (std::vector<int64_t>{-1, 0, 1, 2, 3, 4, 5, 6, 5, 8, 9}));
    // Mass matrices are packed as dense square blocks: the first takes 11 × 11 = 121 values, the
    // second 2 × 2 = 4 after it.
    EXPECT_EQ(second.mass_matrix_offset, 121u);
    EXPECT_EQ(second.dof_start, 11u);
    // Parents are numbered within the articulation, so this begins at -1 again although its dofs
    // start at 11 in the scene.
    EXPECT_EQ(second.dof_parents, (std::vector<int64_t>{-1, 0}));
    EXPECT_FALSE(first.single_chain);  // the second ball branches off the first
    EXPECT_TRUE(second.single_chain);
    EXPECT_EQ(scene.articulations.mass_matrix_size, 121u + 4u);
    EXPECT_EQ(scene.articulations.link_to_articulation, (std::vector<uint64_t>{kNoIndex, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(scene.links[3].children, (std::vector<uint64_t>{4}));
    EXPECT_EQ(scene.links[2].children, (std::vector<uint64_t>{3, 5}));
    const SubtreeModel& subtree = model.get<SubtreeModel>();
    EXPECT_FLOAT_EQ(subtree.masses[0], 3.0f + 1.2f + 0.5f + 0.8f + 0.7f);
    // Link 3 together with its one child, link 4.
    EXPECT_FLOAT_EQ(subtree.masses[3], 1.7f);
    EXPECT_FLOAT_EQ(subtree.masses[6], 0.7f);
}

TEST(LowPhySceneBuilder, BrokenCallingOrderIsFatal) {
    // add_link ends fatally here, where try_add_link would hand back the error. Only the world
    // exists, so parent 1 would be the new link itself.
    LowPhySceneBuilder b(2);
    EXPECT_EQ(fatal_text([&] { b.add_link(link(1, JointType::Hinge, PluckerTransform::identity(), std::nullopt)); }),
              "Invalid parent link index 1");
    velorin_core::model::Collider collider;
    collider.material = 0;
    EXPECT_EQ(fatal_text([&] { b.push_collider(collider); }), "material_index 0 out of range (0)");
}

TEST(LowPhySceneBuilder, CollidersJoinTheirOwners) {
    LowPhySceneBuilder b(2);
    const uint64_t l = b.add_link(link(0, JointType::Hinge, PluckerTransform::identity(), std::nullopt));
    const uint64_t m = b.add_mocap(pose(v3(1, 2, 3)));
    const uint64_t material = b.push_material({});
    velorin_core::model::Collider on_link;
    on_link.owner = velorin_core::model::collider::ColliderOwner::link(l);
    on_link.material = material;
    velorin_core::model::Collider on_mocap = on_link;
    on_mocap.owner = velorin_core::model::collider::ColliderOwner::mocap(m);
    // Indices run over the whole scene and not per owner, so the mocap's first collider is 1.
    EXPECT_EQ(b.push_collider(on_link), 0u);
    EXPECT_EQ(b.push_collider(on_mocap), 1u);
    EXPECT_EQ(b.scene().links[l].colliders, (std::vector<uint64_t>{0}));
    EXPECT_EQ(b.scene().mocaps[m].colliders, (std::vector<uint64_t>{1}));
}

TEST(JointSet, ValidDofPosChecksBallQuaternions) {
    LowPhySceneBuilder b(2);
    b.add_link(link(0, JointType::Hinge, PluckerTransform::identity(), std::nullopt));
    b.add_link(link(1, JointType::R3, PluckerTransform::identity(), std::nullopt));
    const auto& joints = b.scene().joints;
    const float nan = std::nanf("");
    // The hinge takes position 0 and the ball 1 to 4, with w last. The hinge's 5 is not held to
    // any norm; a w of 1.00009 passes where 1.0002 does not, which puts the tolerance between the
    // two.
    EXPECT_EQ(joints.valid_dof_pos(std::vector<float>{5, 0, 0, 0, 1.00009f}), std::nullopt);
    EXPECT_EQ(joints.valid_dof_pos(std::vector<float>{5, 0, 0, 0, 1.0002f}),
              "The dof pos at index 1 is invalid: [0.0, 0.0, 0.0, 1.0002], it should be a normalized quaternion.");
    // Comparisons with NaN are false, so a check that only looks for too large a deviation would
    // miss this.
    EXPECT_NE(joints.valid_dof_pos(std::vector<float>{0, nan, 0, 0, 1}), std::nullopt);
    EXPECT_NE(joints.valid_dof_pos(std::vector<float>{0, 0, 0}), std::nullopt);
}

TEST(LinkTraversalPath, WalksToTheRoot) {
    Model model = mixed_tree();
    const LowPhyScene& scene = model.get<LowPhyScene>();
    // One path serves all three walks, so each rebuild has to discard the previous links.
    velorin_core::model::LinkTraversalPath path;
    path.rebuild_from(scene, 4, false);
    EXPECT_EQ(path.links, (std::vector<uint64_t>{4, 3, 2, 1}));
    path.rebuild_from(scene, 4, true);
    EXPECT_EQ(path.links, (std::vector<uint64_t>{4, 3, 2, 1, 0}));
    path.rebuild_from(scene, 0, false);
    EXPECT_TRUE(path.links.empty());
}

}  // namespace
