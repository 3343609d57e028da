/*
 * Checks tendons from the scene text through to a simulated step. The TendonBuilder tests compile
 * small MJCF scenes and inspect the resulting model or the error text. The TendonStep tests set
 * joint positions by hand, run the kinematics stage and call one builder directly, so that forces
 * and rows can be compared with hand-computed numbers. TendonPhysics runs the whole step many
 * times and looks at the motion. They share one set of bodies, and a test varies the tendon
 * section.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velor_utils/fatal.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"
#include "velorin_hl/pipeline/pipelines.hpp"
#include "velorin_tendon/builder.hpp"
#include "velorin_tendon/model.hpp"
#include "velorin_tendon/plugin.hpp"

namespace velorin_tendon {
namespace {

using velorin_core::model::Model;
using velorin_fixtures::SteppedScene;

// Two hinges (dofs 0, 1), a slide (dof 2) and a ball, and the given tendon section.
std::string scene(std::string_view tendons, std::string_view option = "") {
    // The order of the joints fixes the indices used throughout: shoulder, elbow and rail are 0, 1
    // and 2 in both positions and velocities. The ball comes last, so its extra position
    // coordinate does not shift the others. The option text lands inside the option element and
    // must therefore be written as attributes.
    return std::string("<mujoco><option ") + std::string(option) + R"(/><worldbody>
      <body name="upper" pos="0 0 2"><joint name="shoulder" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/>
        <body name="lower" pos="0.5 0 0"><joint name="elbow" type="hinge" axis="0 1 0"/>
          <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/></body>
      </body>
      <body name="cart" pos="2 0 1"><joint name="rail" type="slide" axis="1 0 0"/>
        <geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
      <body name="knob" pos="3 0 1"><joint name="ball" type="ball"/><geom type="sphere" size="0.1" mass="1"/></body>
    </worldbody><tendon>)" +
           std::string(tendons) + "</tendon></mujoco>";
}

korvane_scene_descriptor::World load(std::string_view tendons, std::string_view option = "") {
    // Stops at the scene description, so that a test can edit fields before compiling.
    return velorin_fixtures::load_mjcf(scene(tendons, option));
}

Model compile(std::string_view tendons, std::string_view option = "") {
    return velorin_fixtures::compile_mjcf<TendonModelBuilder>(scene(tendons, option));
}

std::string compile_error(const korvane_scene_descriptor::World& world) {
    auto model = velorin_fixtures::compile_with<TendonModelBuilder>(world);
    // A successful compile has no error to display, so a test that expects a message fails in that
    // case instead of passing.
    return model ? std::string() : model.error().display();
}

// The unilateral rows of the tendon plug-in at the given positions.
velorin_core::pipeline::constraints::UnilateralBuffer rows_at(SteppedScene& world, std::vector<float> q) {
    // Positions beyond the end of q keep their value, and velocities are left untouched.
    for (size_t i = 0; i < q.size(); ++i) world.kinematics().pos[i] = q[i];
    // build_constraints reads the stored lengths, so without this stage it would judge the limits
    // by the previous positions.
    world.run_stage<low::plugin::UpdateTendonKinematics>();
    auto& pools = velor_utils::mem::mem_pool();
    auto pipeline = velorin_core::data::PipelineData::take(pools, world.model);
    velorin_core::pipeline::constraints::UnilateralBuffer unilateral;
    velorin_core::pipeline::constraints::EqualityBuffer equality;
    // Rows are indexed by dof, so both buffers take the number of velocities, which differs from
    // the number of positions here because of the ball.
    unilateral.reset(world.kinematics().vel.size());
    equality.reset(world.kinematics().vel.size());
    velorin_core::pipeline::constraints::plugin::ConstraintBuildContext context{
        world.model, world.data, *pipeline, pools, unilateral, equality, 0.002f};
    // Run directly, without a solve afterwards. The flags it writes stay in world.data, where the
    // caller can inspect them next to the returned rows.
    low::plugin::BuildTendonConstraints().build_constraints(context);
    return unilateral;
}

TEST(TendonBuilder, NodesOnOneJointMerge) {
    const Model model = compile(R"(<fixed name="t"><joint joint="elbow" coef="0.5"/><joint joint="shoulder" coef="2"/>
        <joint joint="elbow" coef="0.25"/></fixed>)");
    // The elbow is listed twice and before the shoulder, so this covers both the sorting by dof
    // and the sum 0.5 + 0.25.
    const auto& nodes = model.get<TendonModel>().dof_tendons.at(0).nodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].dof_vel_index, 0u);
    EXPECT_FLOAT_EQ(nodes[0].weight, 2.0f);
    EXPECT_EQ(nodes[1].dof_vel_index, 1u);
    EXPECT_FLOAT_EQ(nodes[1].weight, 0.75f);
    EXPECT_EQ(model.get<ApparentTendonModel>().find("t"), 0u);
}

TEST(TendonBuilder, SpringsAndLimitsByKind) {
    struct Case {
        const char* tendon;
        size_t springs, dampers, limits, limit_springs;
        float rest;
    };
    // The first two cases show that stiffness without a spring length rests at 0 and that a damper
    // appears only where damping is given. In the third, stiffness and damping both move into the
    // limit row, so the spring and damper counts fall to 0.
    const Case cases[] = {
        {R"(<fixed stiffness="10" damping="1"><joint joint="shoulder" coef="1"/></fixed>)", 1, 1, 0, 0, 0.0f},
        {R"(<fixed stiffness="10" springlength="0.3 0.3"><joint joint="shoulder" coef="1"/></fixed>)", 1, 0, 0, 0,
         0.3f},
        // a wide rest band is a soft limit row, not a spring
        {R"(<fixed stiffness="10" damping="1" springlength="0.1 0.4"><joint joint="shoulder" coef="1"/></fixed>)", 0, 0,
         1, 0, 0.0f},
        {R"(<fixed limited="true" range="-1 1"><joint joint="shoulder" coef="1"/></fixed>)", 0, 0, 1, 0, 0.0f},
        // an impedance that vanishes and no damping: a stiffness-only limit force
        {R"(<fixed limited="true" range="-1 1" solreflimit="-100 0" solimplimit="0 0 0.001 0.5 2">
            <joint joint="shoulder" coef="1"/></fixed>)",
         0, 0, 0, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tendon);
        const Model compiled = compile(c.tendon);
        const auto& model = compiled.get<TendonModel>();
        EXPECT_EQ(model.tendon_springs.size(), c.springs);
        EXPECT_EQ(model.tendon_dampers.size(), c.dampers);
        EXPECT_EQ(model.tendon_limits.size(), c.limits);
        EXPECT_EQ(model.tendon_limit_springs.size(), c.limit_springs);
        // The rest length is stored as a band of zero width, so both ends must equal it; for cases
        // without a spring the rest column is not read.
        if (c.springs > 0) {
            EXPECT_EQ(model.tendon_springs[0].lower, c.rest);
            EXPECT_EQ(model.tendon_springs[0].upper, c.rest);
        }
    }
}

TEST(TendonBuilder, RefusesWhatItCannotUse) {
    using namespace korvane_scene_descriptor;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the edits below capture nothing.
        void (*edit)(tendon::JointTendon&);
        std::string expected;
    };
    const Case cases[] = {
        {"missing joint", [](auto& t) { t.joints[0].joint_name = "hip"; }, "Joint name 'hip' not found in the model"},
        {"ball joint", [](auto& t) { t.joints[0].joint_name = "ball"; },
         "only 1-dof joint is supported in joint tendon"},
        {"fixed spring length that is not a number",
         [](auto& t) {
             // The base tendon has no stiffness, so the edit adds some along with the spring
             // length that is to be refused.
             t.spring = force::StiffnessDamping{10.0f, 0.0f};
             t.spring_length = tendon::spring_length_type::Fixed{std::numeric_limits<float>::quiet_NaN()};
         },
         "Range lower bound must be less than or equal to upper bound: NaN"},
        {"limit impedance power below 1", [](auto& t) { t.limit_force.impedance.power = 0.5f; },
         R"(tendon "t": impedance power must be at least 1, got 0.5)"},
        {"limit impedance without dmax", [](auto& t) { t.limit_force.impedance.dmax = 0.0f; },
         R"(tendon "t": impedance dmax must be positive, got 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded afresh for each case, so that one edit cannot carry over into the next. The
        // unedited tendon is an ordinary limited one, which leaves the edit as the cause of the
        // message.
        auto world = load(R"(<fixed name="t" limited="true" range="-1 1"><joint joint="shoulder" coef="1"/></fixed>)");
        c.edit(world.tendon_set.joint_tendons[0]);
        EXPECT_EQ(compile_error(world), c.expected);
    }
}

TEST(TendonBuilder, WithoutTendonsNothingRuns) {
    const Model model = compile("");
    // The plug-in must be absent from both the step pipeline and the constraint set, not merely
    // registered and idle.
    EXPECT_FALSE(model.get<velorin_hl::pipeline::Pipelines>().step.node_of<low::plugin::UpdateTendonKinematics>());
    EXPECT_FALSE(model.get<velorin_core::pipeline::constraints::ConstraintPluginSet>()
                     .index_of<low::plugin::BuildTendonConstraints>());
}

TEST(TendonStep, LengthsAndSpringForces) {
    SteppedScene world(compile(R"(<fixed stiffness="10" springlength="0.1 0.1">
        <joint joint="shoulder" coef="2"/><joint joint="rail" coef="-1"/></fixed>)"));
    // Length is 2·0.3 − 1·0.2 = 0.4, and with the shoulder moving at 1 the velocity is 2·1 = 2.
    world.kinematics().pos[0] = 0.3f;
    world.kinematics().pos[2] = 0.2f;
    world.kinematics().vel[0] = 1.0f;
    world.run_stage<low::plugin::UpdateTendonKinematics>();
    const auto& kinematics = world.data.get<TendonKinematics>();
    EXPECT_FLOAT_EQ(kinematics.lengths[0], 0.4f);
    EXPECT_FLOAT_EQ(kinematics.velocities[0], 2.0f);
    auto& pools = velor_utils::mem::mem_pool();
    auto pipeline = velorin_core::data::PipelineData::take(pools, world.model);
    // Spring forces are added to what is already there, so the buffer has to start at zero for the
    // values below to hold.
    std::vector<float> forces(world.kinematics().vel.size(), 0.0f), accelerations(forces.size(), 0.0f);
    velorin_core::pipeline::explicit_force::ExplicitForceContext context{world.model, pools,  world.data,
                                                                         *pipeline,   forces, accelerations};
    low::plugin::BuildTendonSpringForce().build_explicit_forces(context);
    // F = 10·(0.1 − 0.4) = −3 through the weights 2 and −1
    EXPECT_FLOAT_EQ(forces[0], -6.0f);
    EXPECT_FLOAT_EQ(forces[2], 3.0f);
}

// A limit that is a plain spring pulls only from outside its range.
TEST(TendonStep, LimitSpringPullsBackIntoItsRange) {
    SteppedScene world(compile(R"(<fixed limited="true" range="-1 1" solreflimit="-100 0"
        solimplimit="0 0 0.001 0.5 2"><joint joint="shoulder" coef="2"/></fixed>)"));
    // Makes sure that the limit was compiled to a spring; as a constraint row it would leave the
    // explicit forces at zero and the cases would test something else.
    ASSERT_EQ(world.model.get<TendonModel>().tendon_limit_springs.size(), 1u);
    struct Case {
        float shoulder, force;
    };
    // length 2·q; F = 100·(nearest bound − length), times the weight 2
    for (const Case c : {Case{0.75f, -100.0f}, Case{-0.6f, 40.0f}, Case{0.25f, 0.0f}}) {
        SCOPED_TRACE(c.shoulder);
        world.kinematics().pos[0] = c.shoulder;
        world.run_stage<low::plugin::UpdateTendonKinematics>();
        auto& pools = velor_utils::mem::mem_pool();
        auto pipeline = velorin_core::data::PipelineData::take(pools, world.model);
        // Fresh buffers in each pass, otherwise the force of the previous case would be added in.
        std::vector<float> forces(world.kinematics().vel.size(), 0.0f), accelerations(forces.size(), 0.0f);
        velorin_core::pipeline::explicit_force::ExplicitForceContext context{world.model, pools,  world.data,
                                                                             *pipeline,   forces, accelerations};
        low::plugin::BuildTendonSpringForce().build_explicit_forces(context);
        // Compared with a tolerance because −0.6 has no exact float, and the stiffness magnifies
        // the rounding of the length.
        EXPECT_NEAR(forces[0], c.force, 1e-4f);
    }
}

TEST(TendonStep, LimitRows) {
    SteppedScene world(compile(R"(<fixed limited="true" range="-0.5 0.5">
        <joint joint="shoulder" coef="1"/><joint joint="elbow" coef="1"/></fixed>)"));
    // 0.25 and 0.5 are exact in binary, so the sum meets the bound without rounding and really
    // tests the inclusive comparison.
    EXPECT_EQ(rows_at(world, {0.25f, 0.25f}).num_rows(), 0u);  // exactly at the bound
    // The sum 0.7 exceeds the bound by 0.2. Neither joint is beyond 0.5 by itself, so the row can
    // only come from the tendon's length.
    const auto over = rows_at(world, {0.4f, 0.3f});
    ASSERT_EQ(over.num_rows(), 1u);
    EXPECT_EQ(over.params[0].lambda_upper_bound, 0.0f);  // pushes the length back down
    // One row for the tendon, with an entry for each of its two joints.
    EXPECT_EQ(over.row(0).values.size(), 2u);
    EXPECT_TRUE(world.data.get<TendonConstraintData>().limit_rows[0].active);
}

// Dry friction: one row per tendon with friction loss, bounded by ±F·dt,
// pushed after the limit rows; none without friction loss.
TEST(TendonStep, FrictionRows) {
    SteppedScene world(compile(R"(<fixed frictionloss="2"><joint joint="shoulder" coef="1"/></fixed>
        <fixed><joint joint="elbow" coef="1"/></fixed>
        <fixed limited="true" range="-0.5 0.5"><joint joint="rail" coef="1"/></fixed>)"));
    // The rail at 1 violates the third tendon's limit, while the friction row needs no violation.
    // The second tendon has neither friction loss nor a limit and adds nothing, which makes two
    // rows.
    const auto rows = rows_at(world, {0.0f, 0.0f, 1.0f});
    ASSERT_EQ(rows.num_rows(), 2u);
    // The limit belongs to the last tendon and the friction to the first, so the order seen here
    // comes from the kind of row and not from the order of the tendons.
    EXPECT_EQ(rows.row(0).indices[0], 2u);  // the limit first
    EXPECT_EQ(rows.row(1).indices[0], 0u);
    EXPECT_FLOAT_EQ(rows.params[1].lambda_lower_bound, -2.0f * 0.002f);
    EXPECT_FLOAT_EQ(rows.params[1].lambda_upper_bound, 2.0f * 0.002f);
    // Friction flags are indexed by friction constraint, not by tendon; here the first constraint
    // happens to belong to the first tendon.
    EXPECT_TRUE(world.data.get<TendonConstraintData>().friction_rows[0].active);
}

// A violated limit whose weights all vanish cannot be pushed: its flag is
// cleared so the solved multipliers stay aligned with the pushed rows.
TEST(TendonStep, UnpushableLimitClearsItsFlag) {
    SteppedScene world(
        compile(R"(<fixed limited="true" range="-0.5 0.5"><joint joint="shoulder" coef="0.00005"/></fixed>
        <fixed limited="true" range="-0.5 0.5"><joint joint="elbow" coef="1"/></fixed>)"));
    // The first tendon's length is 20000·0.00005 = 1, outside its range, so the range test lets it
    // through and it is the push that refuses it. The second is at 1 as well and does get a row.
    const auto rows = rows_at(world, {20000.0f, 1.0f});
    EXPECT_EQ(rows.num_rows(), 1u);
    const auto& flags = world.data.get<TendonConstraintData>().limit_rows;
    // Were this flag set, the walk over the solved multipliers would give the first limit the
    // value that belongs to the second.
    EXPECT_FALSE(flags[0].active);
    EXPECT_TRUE(flags[1].active);
}

// Two hinges falling under gravity with q1 + q2 limited to [−0.5, 0.5]: the
// limit stops the sum at its upper bound. The soft rows let the impact
// through by a few centimetres (the peer simulator peaks at 0.553 and rests
// at 0.503 on this scene) and then hold the bound.
TEST(TendonPhysics, FixedTendonLimitHolds) {
    SteppedScene world(compile(R"(<fixed limited="true" range="-0.5 0.5">
        <joint joint="shoulder" coef="1"/><joint joint="elbow" coef="1"/></fixed>)"));
    float highest = 0.0f;
    for (int i = 0; i < 2500; ++i) {
        world.step();
        // Records the peak of the sum over the whole run, since the overshoot at impact is gone by
        // the last step.
        highest = std::max(highest, world.kinematics().pos[0] + world.kinematics().pos[1]);
    }
    // The limit acts on the sum alone, so the shoulder may pass 0.5 as long as the elbow bends
    // back by the difference. This also shows that the scene moved far enough to load the limit.
    EXPECT_GT(world.kinematics().pos[0], 0.5f);  // the upper arm did fall past the bound
    EXPECT_GT(highest, 0.5f);
    // Leaves some room above the peak of 0.553 quoted above, yet fails if the limit gives way much
    // further.
    EXPECT_LT(highest, 0.58f);
    // By now the sum should rest on the bound; the tolerance covers the small sag of the soft row,
    // about 0.003 in the quoted figure.
    EXPECT_NEAR(world.kinematics().pos[0] + world.kinematics().pos[1], 0.5f, 0.01f);
}

}  // namespace
}  // namespace velorin_tendon
