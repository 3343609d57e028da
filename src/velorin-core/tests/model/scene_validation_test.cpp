// Every value and reference a scene is refused for, one case each: the
// refusal names the link, joint, collider or option and the value, and the
// builder or model is left as it was, so nothing refused ever reaches a step.
#include "velorin_core/model/scene_validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/model/scene_builder.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using velorin_core::model::LowPhyScene;
using velorin_core::model::Options;
using velorin_core::model::SpringMode;
namespace validation = velorin_core::model::scene_validation;

// Every ordered comparison with NaN is false, so these cases catch a check that tests for a bad
// range where it has to test for a good one.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One way to spoil a description that is otherwise accepted. The change is applied last, and the
// error is compared as a whole, so a new wording or number format has to be carried over to these
// texts.
struct LinkCase {
    const char* name;
    std::function<void(LowLinkDesc&)> change;
    std::string error;
};

// A description that passes: identity rotation, unit axis, positive mass and no finite limit. The
// parent is left at its default, the world, so a caller that builds a chain sets it afterwards.
LowLinkDesc valid_hinge() {
    return {.local_transform = pose(v3(0, 0, -0.5f)),
            .mode = SpringMode::Force,
            .axis = v3(0, 1, 0),
            .type = JointType::Hinge,
            .inertia = body(1.0f, v3(0, 0, -0.2f), v3(0.01f, 0.02f, 0.03f))};
}

// The refused link is the second one, so the messages say link 2, counting the world as 0. The
// parent 2 in the first case is thus the link itself, the smallest index that is too large.
TEST(SceneValidation, RefusedLinkValues) {
    const std::vector<LinkCase> cases = {
        {"parent after the link", [](LowLinkDesc& d) { d.parent = 2; }, "Invalid parent link index 2"},
        {"joint type", [](LowLinkDesc& d) { d.type = static_cast<JointType>(7); },
         "link 2: joint type 7 is not one of hinge (0), slide (1), ball (2), translation (3)"},
        {"transform not finite", [](LowLinkDesc& d) { d.local_transform.position = v3(0, kNaN, 0); },
         "link 2: local transform [1, 0, 0, 0, 1, 0, 0, 0, 1] [0, nan, 0] is not finite"},
        {"rotation not orthonormal", [](LowLinkDesc& d) { d.local_transform.rotation(0, 0) = 1.01f; },
         "link 2: local rotation [1.01, 0, 0, 0, 1, 0, 0, 0, 1] is not a rotation (tolerance 0.0001)"},
        {"rotation a reflection", [](LowLinkDesc& d) { d.local_transform.rotation(2, 2) = -1.0f; },
         "link 2: local rotation [1, 0, 0, 0, 1, 0, 0, 0, -1] is not a rotation (tolerance 0.0001)"},
        {"axis not unit", [](LowLinkDesc& d) { d.axis = v3(0, 1.01f, 0); },
         "link 2: joint axis [0, 1.01, 0] is not a unit vector (tolerance 0.0001)"},
        {"zero axis of a slide",
         [](LowLinkDesc& d) {
             // The other axis case is a hinge; this one shows that a slide needs a unit axis as
             // well.
             d.type = JointType::Slide;
             d.axis = v3(0, 0, 0);
         },
         "link 2: joint axis [0, 0, 0] is not a unit vector (tolerance 0.0001)"},
        {"negative mass", [](LowLinkDesc& d) { d.inertia = body(-1.0f, v3(0, 0, 0), v3(1, 1, 1)); },
         "link 2: mass -1 is not finite and positive"},
        {"infinite mass", [](LowLinkDesc& d) { d.inertia->mass = kInf; },
         "link 2: mass inf is not finite and positive"},
        {"negative inertia", [](LowLinkDesc& d) { d.inertia = body(1.0f, v3(0, 0, 0), v3(0.1f, -0.01f, 0.1f)); },
         "link 2: rotational inertia about the centre of mass [0.1, 0, 0, -0.01, 0, 0.1] is not finite with "
         "non-negative diagonal"},
        {"limit lower above upper",
         [](LowLinkDesc& d) {
             // Each bound is finite and valid by itself; only their order is refused.
             d.lower = 1.0f;
             d.upper = -1.0f;
         },
         "link 2: limit lower 1 is not at most upper -1"},
        {"limit lower NaN", [](LowLinkDesc& d) { d.lower = kNaN, d.upper = 1.0f; },
         "link 2: limit lower nan is not at most upper 1"},
        {"limit force type",
         [](LowLinkDesc& d) {
             // The finite upper gives the joint a limit, for which the force type then counts.
             // Types run from 0 to 3, so 4 is the first unknown one.
             d.upper = 1.0f;
             d.force.force_type = 4;
         },
         "link 2: limit force type 4 is not one of hard (0), force spring (1), acceleration spring (2), impedance "
         "spring (3)"},
        {"negative damping", [](LowLinkDesc& d) { d.damping = -1.0f; },
         "link 2: damping -1 is not finite and non-negative"},
        {"NaN damping", [](LowLinkDesc& d) { d.damping = kNaN; }, "link 2: damping nan is not finite and non-negative"},
        {"negative armature", [](LowLinkDesc& d) { d.armature = -0.5f; },
         "link 2: armature -0.5 is not finite and non-negative"},
        {"negative friction loss", [](LowLinkDesc& d) { d.frictionloss = -2.0f; },
         "link 2: frictionloss -2 is not finite and non-negative"},
        {"infinite friction-loss damping", [](LowLinkDesc& d) { d.frictionloss_damping = kInf; },
         "link 2: frictionloss_damping inf is not finite and non-negative"},
        {"negative friction-loss impedance", [](LowLinkDesc& d) { d.frictionloss_impedance = -1.0f; },
         "link 2: frictionloss_impedance -1 is not finite and non-negative"},
        {"NaN stiffness", [](LowLinkDesc& d) { d.stiffness = kNaN; }, "link 2: stiffness nan is not finite"},
    };
    for (const LinkCase& c : cases) {
        // A new builder for each case keeps one refusal from affecting the next. Link 1 goes in
        // first, so the counts below can show that the scene kept it and gained nothing.
        LowPhySceneBuilder builder(2);
        ASSERT_TRUE(builder.try_add_link(valid_hinge()).has_value());
        LowLinkDesc description = valid_hinge();
        // Set before the change, because the first case overwrites it.
        description.parent = 1;
        c.change(description);
        const velor_utils::Result<uint64_t> added = builder.try_add_link(description);
        // error() is read only from a failed result, so a case that is accepted stops the test
        // here.
        ASSERT_FALSE(added.has_value()) << c.name;
        EXPECT_EQ(added.error(), c.error) << c.name;
        EXPECT_EQ(builder.scene().links.size(), 2u) << c.name;  // nothing was added
        EXPECT_EQ(builder.scene().joints.size(), 1u) << c.name;
    }
}

// The builder is not given the options. They sit on the model as a module, and install_scene
// checks them when the builder's scene is about to join that model.
TEST(SceneValidation, RefusedOptions) {
    struct Case {
        const char* name;
        std::function<void(Options&)> change;
        std::string error;
    };
    // Integer cases lie one step outside: 0 and 1000001 for a range of 1 to 1000000, solver type 4
    // after 3, axis 3 after 2.
    const std::vector<Case> cases = {
        {"zero time step", [](Options& o) { o.timestep = 0.0f; }, "option timestep 0 is not finite and positive"},
        {"NaN time step", [](Options& o) { o.timestep = kNaN; }, "option timestep nan is not finite and positive"},
        {"no iterations", [](Options& o) { o.max_iterations = 0; }, "option max_iterations 0 is outside [1, 1000000]"},
        {"too many iterations", [](Options& o) { o.max_iterations = 1'000'001; },
         "option max_iterations 1000001 is outside [1, 1000000]"},
        {"negative tolerance", [](Options& o) { o.tolerance = -1e-6f; },
         "option tolerance -1e-06 is not finite and non-negative"},
        {"solver type", [](Options& o) { o.solver_type = 4; },
         "option solver_type 4 is not one of PGS (0), PVSOR (1), PSOR (2), Newton (3)"},
        {"relaxation above 2", [](Options& o) { o.relaxation = 2.5f; }, "option relaxation 2.5 is outside [0, 2]"},
        {"negative relaxation", [](Options& o) { o.relaxation = -0.1f; }, "option relaxation -0.1 is outside [0, 2]"},
        {"NaN relaxation", [](Options& o) { o.relaxation = kNaN; }, "option relaxation nan is outside [0, 2]"},
        {"gravity not finite", [](Options& o) { o.gravity = v3(0, 0, -kInf); },
         "option gravity [0, 0, -inf] is not finite"},
        {"collider long axis", [](Options& o) { o.collider_long_axis = 3; },
         "option collider_long_axis 3 is not 0, 1 or 2"},
    };
    for (const Case& c : cases) {
        Options options;
        c.change(options);
        Model model;
        model.add_module(options);
        // Taken after the options are added, so the comparison at the end covers the install
        // alone.
        const uint64_t uid = model.uid();
        LowPhySceneBuilder builder(2);
        builder.add_link(valid_hinge());
        // The builder is moved from, so it cannot serve another try and each case makes its own.
        const velor_utils::Result<void> installed = velorin_core::model::install_scene(model, std::move(builder));
        ASSERT_FALSE(installed.has_value()) << c.name;
        EXPECT_EQ(installed.error(), c.error) << c.name;
        EXPECT_FALSE(model.contains<LowPhyScene>()) << c.name;  // the model cannot be stepped
        EXPECT_EQ(model.uid(), uid) << c.name;
    }
}

// References between a scene's tables, broken by hand the way no builder
// would: each is found before any value is read through it.
TEST(SceneValidation, BrokenReferences) {
    // The numbers in the messages come from this scene: the world and two links, two joints, 1 + 4
    // = 5 positions and 1 + 3 = 4 dofs, one collider and one material. No joint has a limit, hence
    // 0 limits.
    LowPhySceneBuilder builder(2);
    const uint64_t first = builder.add_link(valid_hinge());
    builder.add_link(link(first, JointType::R3, pose(v3(0, 0, -1)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
    builder.push_material({});
    velorin_core::model::Collider sphere;
    sphere.owner = velorin_core::model::collider::ColliderOwner::link(1);
    builder.push_collider(sphere);
    const Model empty;
    // Sized to the scene: one inertia for each link with the world counted, and one float for each
    // joint.
    const std::vector<RigidBodyInertia> inertias(3, body(1, v3(0, 0, 0), v3(1, 1, 1)));
    const std::vector<float> per_joint(2, 0.0f);

    struct Case {
        const char* name;
        std::function<void(LowPhyScene&)> change;
        std::string error;
    };
    // The dof index UINT64_MAX is there for the overflow: UINT64_MAX + 3 wraps round to 2, which
    // is below 4, so a check that adds first and compares afterwards would accept it. The subspace
    // case removes one of 4 × 6 = 24 values.
    const std::vector<Case> cases = {
        {"parent after the link", [](LowPhyScene& s) { s.links[1].parent = 2; },
         "link 1: parent 2 does not come before it"},
        {"joint outside", [](LowPhyScene& s) { s.links[2].joint = 5; }, "link 2: joint 5 is outside the 2 joints"},
        {"coordinates outside", [](LowPhyScene& s) { s.joints.joints[1].dof_pos_index = 3; },
         "joint 1: 4 coordinates from 3 are outside the 5 positions"},
        {"dofs outside", [](LowPhyScene& s) { s.joints.joints[1].dof_vel_index = UINT64_MAX; },
         "joint 1: 3 dofs from 18446744073709551615 are outside the 4 dofs"},
        {"limit outside", [](LowPhyScene& s) { s.joints.joints[0].limit = 0; },
         "joint 0: limit 0 is outside the 0 limits"},
        {"subspace size", [](LowPhyScene& s) { s.subspace_axes.pop_back(); },
         "scene: 23 motion-subspace values for 4 dofs, expected 24"},
        {"per-dof size", [](LowPhyScene& s) { s.dof_acc_dampings.pop_back(); },
         "scene: 3 acceleration dampings for 4 dofs"},
        {"collider owner", [](LowPhyScene& s) { s.colliders[0].owner.index = 3; },
         "collider 0: owner link 3 is outside the 3 links"},
        {"collider material", [](LowPhyScene& s) { s.colliders[0].material = 1; },
         "collider 0: material 1 is outside the 1 materials"},
        // Poses no link check sees: a collider's in its owner, a mocap frame's in the world.
        {"collider pose", [](LowPhyScene& s) { s.colliders[0].translation = v3(0, std::numeric_limits<float>::quiet_NaN(), 0); },
         "collider 0: pose [0, 0, 0, 1] [0, nan, 0] in the frame of its link 1 is not finite"},
        {"mocap pose",
         [](LowPhyScene& s) {
             // The builder added no mocap, so this one becomes index 0. Its rotation is valid and
             // the position alone is infinite.
             s.mocaps.push_back({{}, {korvane_math::Mat3::identity(), v3(std::numeric_limits<float>::infinity(), 0, 0)}});
         },
         "mocap 0: pose [1, 0, 0, 0, 1, 0, 0, 0, 1] [inf, 0, 0] in the world is not finite"},
    };
    for (const Case& c : cases) {
        // A copy, so that the damage of one case does not reach the next. The unchanged copy is
        // checked first: without that, an error already in the scene could pass for the one a case
        // makes.
        LowPhyScene scene = builder.scene();
        ASSERT_EQ(validation::scene_error(scene, empty, inertias, per_joint, per_joint, 1), std::nullopt);
        c.change(scene);
        EXPECT_EQ(validation::scene_error(scene, empty, inertias, per_joint, per_joint, 1), c.error) << c.name;
    }

    // An asset id is checked against the model's table of that kind.
    Model with_fields;
    // An empty table still counts as a table: with 0 fields in it, id 0 is already outside.
    with_fields.add_module(
        velorin_core::model::hfield::HFieldAssets(std::vector<velorin_core::model::hfield::HField>{}));
    LowPhyScene scene = builder.scene();
    scene.colliders[0].shape = velorin_core::model::collider::shape::HField{0};
    EXPECT_EQ(validation::scene_error(scene, with_fields, inertias, per_joint, per_joint, 1),
              "collider 0: height field 0 is outside the 0 height fields");
    // The same scene passes against a model without such a table, since there is nothing to
    // compare the id with.
    EXPECT_EQ(validation::scene_error(scene, empty, inertias, per_joint, per_joint, 1), std::nullopt);
}

// Joints with rows (limits, friction loss) are refused on articulations deeper than
// the dense constraint solve can take; without rows, or with them switched off, any
// depth installs. The refusal names the first such link and both depths.
TEST(SceneValidation, RowsOnTooDeepAnArticulation) {
    // Describes a single chain of hinges, one dof each, so the number of links is also the depth
    // of the articulation. The link fields count from 1, the world being 0, and a case without an
    // error must install.
    struct Case {
        const char* name;
        uint64_t links;
        uint64_t limited_link;  // 0: no limit
        // Compared with i + 1, which starts at 1, so 0 picks no link.
        float frictionloss_link;
        std::function<void(Options&)> change;
        std::optional<std::string> error;
    };
    const auto keep = [](Options&) {};
    // What counts is the depth of the whole articulation and not that of the joint: link 50 lies
    // within the first 100 dofs, yet its limit is refused once the chain is 101 long. The last two
    // cases have a chain of 300 and pass because their rows are switched off; disable_constraints
    // covers the friction loss on link 9 as well as the limit on link 3.
    const std::vector<Case> cases = {
        {"limit at the deepest allowed", validation::kMaxDepthWithRows, 50, 0, keep, std::nullopt},
        {"limit one deeper", validation::kMaxDepthWithRows + 1, 50, 0, keep,
         "link 50: joint limit on an articulation 101 dofs deep; joint limits and friction loss are supported on "
         "articulations up to 100 dofs deep"},
        {"friction loss", 300, 0, 7, keep,
         "link 7: joint friction loss on an articulation 300 dofs deep; joint limits and friction loss are supported "
         "on articulations up to 100 dofs deep"},
        {"no rows", 2000, 0, 0, keep, std::nullopt},
        {"limits switched off", 300, 3, 0, [](Options& o) { o.disable_limit = true; }, std::nullopt},
        {"constraints switched off", 300, 3, 9, [](Options& o) { o.disable_constraints = true; }, std::nullopt},
    };
    for (const Case& c : cases) {
        Options options;
        c.change(options);
        Model model;
        model.add_module(options);
        LowPhySceneBuilder builder(2);
        for (uint64_t i = 0; i < c.links; ++i) {
            LowLinkDesc d = valid_hinge();
            // Link i is the one added before, or the world for i = 0, and the new link gets index
            // i + 1.
            d.parent = i;
            if (i + 1 == c.limited_link) {
                d.lower = -0.3f;
                d.upper = 0.3f;
            }
            if (i + 1 == c.frictionloss_link) d.frictionloss = 0.1f;
            builder.add_link(d);
        }
        const velor_utils::Result<void> installed = velorin_core::model::install_scene(model, std::move(builder));
        if (!c.error) {
            EXPECT_TRUE(installed.has_value()) << c.name << ": " << (installed ? "" : installed.error());
            continue;
        }
        ASSERT_FALSE(installed.has_value()) << c.name;
        EXPECT_EQ(installed.error(), *c.error) << c.name;
        EXPECT_FALSE(model.contains<LowPhyScene>()) << c.name;
    }
}

}  // namespace
