/*
 * Compiles small MJCF scenes with the equality builder and checks the resulting model, the rows it
 * produces at the start, and the messages for input it refuses. The tests share one scene and
 * differ in the equality section put into it. Some go straight from text to model through compile;
 * others load a world description, edit it and then compile it, which reaches values and names
 * that the text does not carry.
 */
#include "velorin_equality/builder.hpp"
#include "velorin_sites/builder/compile_sites.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velorin/simulator/step.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_equality/constraints.hpp"
#include "velorin_equality/model.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"

namespace velorin_equality {
namespace {

using velorin_core::model::Model;
using velorin_fixtures::compile_mjcf;
using velorin_fixtures::SteppedScene;
using velorin_sites::builder::CompileSites;

// Two free boxes, turned and apart, a hinged arm with a site (and one on a hand
// fixed to the forearm, merged into it), and the given equality section.
std::string scene(std::string_view equality) {
    // The two extra world sites coincide with the arm's sites at the initial pose. The hand sits
    // at (1, 0, 2), turned 30 degrees about y, so the palm's 0.1 along x becomes (0.0866, 0,
    // -0.05), which gives over_palm's (1.0866, 0, 1.95). Moving the arm, forearm or hand means
    // moving these sites too.
    return std::string(R"(<mujoco><worldbody>
      <body name="a" pos="0.3 -0.2 1" euler="10 20 30"><freejoint/><geom type="box" size="0.1 0.1 0.1"/></body>
      <body name="b" pos="-0.4 0.5 1.5" euler="-40 0 15"><freejoint/><geom type="box" size="0.1 0.1 0.1"/></body>
      <body name="arm" pos="0 0 2"><joint name="hinge" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05"/><site name="tip" pos="0.5 0 0"/>
        <body name="forearm" pos="0.5 0 0"><joint name="elbow" type="hinge" axis="0 1 0"/>
          <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05"/>
          <body name="hand" pos="0.5 0 0" euler="0 30 0"><geom type="sphere" size="0.05"/>
            <site name="palm" pos="0.1 0 0"/></body></body>
      </body>
      <site name="over_tip" pos="0.5 0 2"/>
      <site name="over_palm" pos="1.0866025 0 1.95"/>
    </worldbody><equality>)") +
           std::string(equality) + "</equality></mujoco>";
}

Model compile(std::string_view equality) {
    return compile_mjcf<CompileSites, EqualityConstraintsBuilder>(scene(equality));
}

// The bilateral rows the plug-in builds for a world at its initial pose.
velorin_core::pipeline::constraints::EqualityBuffer rows_at_start(SteppedScene& world) {
    // The rows are built from world transforms, velocities and dof axes, so forward kinematics has
    // to fill these in first.
    velorin::simulator::forward_kinematic(world.model, world.data);
    auto& pools = velor_utils::mem::mem_pool();
    auto pipeline = velorin_core::data::PipelineData::take(pools, world.model);
    velorin_core::pipeline::constraints::UnilateralBuffer unilateral;
    velorin_core::pipeline::constraints::EqualityBuffer equality;
    // Both buffers are sized by the dof count: 6 for each free box and 1 for each hinge, 14 in
    // all.
    const uint64_t n = world.kinematics().vel.size();
    unilateral.reset(n);
    equality.reset(n);
    velorin_core::pipeline::constraints::plugin::ConstraintBuildContext context{
        world.model, world.data, *pipeline, pools, unilateral, equality, 0.002f};
    // Called directly, without islands or a solve, so the buffer holds just the equality rows of
    // this plug-in.
    BuildEqualityConstraints().build_constraints(context);
    return equality;
}

bool has_equality_plugin(const Model& model) {
    return model.get<velorin_core::pipeline::constraints::ConstraintPluginSet>()
        .index_of<BuildEqualityConstraints>()
        .has_value();
}

// The weld at the end is the counter-check: it shows that the lookup does find the plug-in when a
// constraint is there.
TEST(EqualityBuilder, WithoutConstraintsTheModelIsDisabled) {
    const Model model = compile("");
    EXPECT_FALSE(model.get<EqualityModel>().enabled);
    EXPECT_FALSE(has_equality_plugin(model));
    EXPECT_TRUE(has_equality_plugin(compile(R"(<weld body1="a" body2="b"/>)")));
}

// Every constraint written without an explicit target starts satisfied: all
// rows have zero error at the initial pose.
TEST(EqualityBuilder, ConstraintsHoldTheInitialPose) {
    // The cases cover welds and connects between two bodies, to the world and between sites, and a
    // joint coupling. The coupling asks for elbow = 2 · hinge, which holds with both angles at 0.
    const char* cases[] = {
        R"(<weld body1="a" body2="b"/>)",
        R"(<weld body1="a"/>)",
        R"(<weld body1="a" body2="b" anchor="0.3 0.1 -0.2"/>)",
        R"(<connect body1="a" body2="b" anchor="0.1 0.2 0.3"/>)",
        R"(<connect body1="forearm" anchor="0.5 0 0"/>)",
        R"(<connect site1="tip" site2="over_tip"/>)",
        R"(<weld site1="tip" site2="over_tip"/>)",
        R"(<connect site1="palm" site2="over_palm"/>)",
        R"(<joint joint1="elbow" joint2="hinge" polycoef="0 2 0 0 0"/>)",
    };
    for (const char* equality : cases) {
        SCOPED_TRACE(equality);
        SteppedScene world(compile(equality));
        const auto rows = rows_at_start(world);
        // Without this check a scene that built no rows would pass the loop below.
        ASSERT_GT(rows.num_rows(), 0u);
        // Under the impedance law the position error also carries a velocity term, so a value near
        // zero relies on the scene starting at rest.
        for (const auto& params : rows.params) EXPECT_NEAR(params.position_error, 0.0f, 1e-5f);
    }
}

TEST(EqualityBuilder, ConnectToTheWorldKeepsTheAnchorsWorldPosition) {
    const Model model = compile(R"(<connect body1="arm" anchor="0.5 0 0"/>)");
    const EqualityConnect& connect = model.get<EqualityModel>().connects.at(0);
    // With body2 left out, the second entity is link 0, the world, and its anchor is a world
    // point: the arm stands at (0, 0, 2), so the local (0.5, 0, 0) becomes (0.5, 0, 2).
    EXPECT_EQ(connect.entity_b, (EntityRef{EntityRef::Kind::Link, 0}));
    EXPECT_NEAR(connect.anchor_b[0], 0.5f, 1e-6f);
    EXPECT_NEAR(connect.anchor_b[2], 2.0f, 1e-6f);
}

TEST(EqualityBuilder, RefusesWhatItCannotResolve) {
    struct Case {
        const char* equality;
        std::string expected;
    };
    const Case cases[] = {
        {R"(<connect site1="tip" site2="nowhere"/>)", "Site nowhere not found"},
        {R"(<joint joint1="elbow" joint2="knee"/>)", "Joint name: 'knee' not found in the model"},
    };
    for (const Case& c : cases) {
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((velorin_fixtures::compile_mjcf_error<CompileSites, EqualityConstraintsBuilder>(scene(c.equality))),
                  c.expected);
    }
    // The bad link name is put in after loading, so the text itself is valid and the error has to
    // come from compiling. std::get throws if the weld is not held as a link anchor.
    auto world = velorin_fixtures::load_mjcf(scene(R"(<weld body1="a"/>)"));
    std::get<korvane_scene_descriptor::constraint::WeldLinkAnchor>(world.equality_constraint_set.welds[0].weld_type)
        .link_a = "nothing";
    auto model = velorin_fixtures::compile_with<CompileSites, EqualityConstraintsBuilder>(world);
    ASSERT_FALSE(model.has_value());
    EXPECT_EQ(model.error().display(), "invalid link name: nothing");
}

// The soft-row law divides by dmax and needs a power of at least 1; such
// curves are refused at compile time, naming the constraint.
TEST(EqualityBuilder, RefusesImpedanceCurvesTheLawCannotUse) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*edit)(korvane_scene_descriptor::force::Impedance&);
        std::string expected;
    };
    // Each case spoils one field and leaves the others as loaded, so the message can be tied to
    // that field. NaN is reported as not finite, apart from the range checks.
    const Case cases[] = {
        {"power below 1", [](auto& i) { i.power = 0.5f; },
         R"(equality weld "grip": impedance power must be at least 1, got 0.5)"},
        {"zero dmax", [](auto& i) { i.dmax = 0.0f; },
         R"(equality weld "grip": impedance dmax must be positive, got 0)"},
        {"NaN width", [](auto& i) { i.width = std::numeric_limits<float>::quiet_NaN(); },
         R"(equality weld "grip": impedance values must be finite, got NaN)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The weld is named because the expected messages quote that name.
        auto world = velorin_fixtures::load_mjcf(scene(R"(<weld name="grip" body1="a"/>)"));
        c.edit(world.equality_constraint_set.welds[0].spring.impedance);
        auto model = velorin_fixtures::compile_with<CompileSites, EqualityConstraintsBuilder>(world);
        ASSERT_FALSE(model.has_value());
        EXPECT_EQ(model.error().display(), c.expected);
    }
}

TEST(EqualityBuilder, DisabledByTheSimulationOptions) {
    auto world = velorin_fixtures::load_mjcf(scene(R"(<weld body1="a"/>)"));
    world.simulate_option.disable_equality = true;
    auto model = velorin_fixtures::compile_with<CompileSites, EqualityConstraintsBuilder>(world);
    ASSERT_TRUE(model.has_value());
    // The option clears `enabled`, which is what is_active returns, yet the weld is still compiled
    // into the model.
    EXPECT_FALSE(model->get<EqualityModel>().enabled);
    EXPECT_EQ(model->get<EqualityModel>().welds.size(), 1u);
}

}  // namespace
}  // namespace velorin_equality
