/*
 * Compiles small MJCF texts and compares the resulting world, number by number, with answers
 * worked out by hand. Most tests pass a string through load_mjcf_str, so the reader and the
 * compile run together; a few build records or a SuffixMap directly to reach one step alone. The
 * cases run from the options through joints, bodies, frames and replicates to actuators,
 * constraints and tendons. Results are often looked up by index, so the order of elements in a
 * text matters to the checks after it. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mjcf2kvr/compile.hpp"
#include "support/log_capture.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using mjcf2kvr::load_mjcf_str;

// On failure the test is marked failed and an empty world comes back, so tests that index into a
// list should assert its size first.
kvr::World load(const std::string& text) {
    auto world = load_mjcf_str(text);
    EXPECT_TRUE(world.has_value()) << (world ? "" : common_compiler::error::display(world.error()));
    return world ? std::move(*world) : kvr::World{};
}

// Returns the displayed error; an unexpected success gives an empty string, which matches none of
// the expected messages.
std::string failure(const std::string& text) {
    auto world = load_mjcf_str(text);
    EXPECT_FALSE(world.has_value());
    return world ? "" : common_compiler::error::display(world.error());
}

// Compares within 1e-5 because rotated vectors carry rounding errors: a quarter turn does not give
// an exact 0.
void expect_vec(const kvr::Vec3& got, std::array<float, 3> want, const char* label) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << label << " component " << i;
}

// A point of a link in world coordinates, walking the root links' poses.
kvr::Vec3 world_point(const kvr::multibody::link::Link& root, const kvr::Vec3& local) {
    // Uses the pose of this one link, so it is valid for a root link, whose parent is the world.
    return root.local_translation + kvr::rotate(root.local_rotation, local);
}

// The smallest model there is: whatever the world holds here is a default, so this test pins the
// defaults that others rely on.
TEST(CompileDriver, EmptyModelGetsTheDefaults) {
    const kvr::World world = load("<mujoco/>");
    EXPECT_EQ(world.name, "Mujoco Model");
    EXPECT_TRUE(world.hierarchy.bodies.empty());
    const auto& o = world.simulate_option;
    EXPECT_FLOAT_EQ(o.timestep, 0.002f);
    ASSERT_TRUE(o.gravity.has_value());
    EXPECT_EQ(*o.gravity, (std::array<float, 3>{0.0f, 0.0f, -9.81f}));
    EXPECT_EQ(o.constraint_solver_iterations, 100u);
    EXPECT_FLOAT_EQ(o.constraint_solver_tolerance, 0.0001f);
    EXPECT_EQ(o.solver_type, kvr::physics::SolverType::PGS);
    EXPECT_EQ(o.friction_model, 2u);
    EXPECT_TRUE(o.safty_damping_clamp);
    EXPECT_FALSE(o.override_contact_force.has_value());
    EXPECT_EQ(world.compile_options.shape_fit, kvr::others::ShapeFit::InertiaBox);
}

// Settings are spread over three <option> elements to show that they fold into one: the time step
// comes from the first, gravity and the override flag from the second, o_solref from the third.
TEST(CompileDriver, OptionsAndOverrides) {
    const kvr::World world = load(
        "<mujoco model='m'><option timestep='0.01' tolerance='1e-10'/><option gravity='0 0 -1'>"
        "<flag override='enable'/></option><option o_solref='-1000 -10'/></mujoco>");
    EXPECT_EQ(world.name, "m");
    EXPECT_FLOAT_EQ(world.simulate_option.timestep, 0.01f);
    // The written 1e-10 is raised to a floor of 1e-5.
    EXPECT_FLOAT_EQ(world.simulate_option.constraint_solver_tolerance, 0.00001f);
    EXPECT_EQ(*world.simulate_option.gravity, (std::array<float, 3>{0.0f, 0.0f, -1.0f}));
    ASSERT_TRUE(world.simulate_option.override_contact_force.has_value());
    // A pair of negative numbers is stiffness and damping written directly, with the sign turned:
    // -1000 -10 gives k 1000 and d 10.
    const auto& force =
        std::get<kvr::physics::force_override::Impedance>(*world.simulate_option.override_contact_force);
    ASSERT_TRUE(force.spring.has_value());
    EXPECT_FLOAT_EQ(force.spring->k, 1000.0f);
    EXPECT_FLOAT_EQ(force.spring->d, 10.0f);

    const kvr::World standard = load("<mujoco><option o_solref='0.02 1'><flag override='enable'/></option></mujoco>");
    const auto& spring =
        std::get<kvr::physics::force_override::Impedance>(*standard.simulate_option.override_contact_force).spring;
    // A positive pair is a time constant and a damping ratio: k = 1 / 0.02² = 2500 and d = 2 /
    // 0.02 = 100.
    EXPECT_FLOAT_EQ(spring->k, 2500.0f);
    EXPECT_FLOAT_EQ(spring->d, 100.0f);
}

// A later <flag> replaces an earlier one whole: a switch only the earlier
// one sets is lost, and an <option> without <flag> changes no switch.
TEST(CompileDriver, ALaterFlagReplacesAnEarlierOne) {
    const kvr::World world = load(
        "<mujoco><option><flag contact='disable' gravity='disable'/></option>"
        "<option><flag gravity='disable' limit='disable'/></option><option timestep='0.01'/></mujoco>");
    // Contacts are on again: the second <flag> does not mention them, and it replaced the first
    // whole. Gravity stays off because both flags say so.
    EXPECT_FALSE(world.simulate_option.disable_contacts);
    EXPECT_TRUE(world.simulate_option.disable_gravity);
    EXPECT_TRUE(world.simulate_option.disable_limit);
    EXPECT_FLOAT_EQ(world.simulate_option.timestep, 0.01f);
    // The second <option> has no <flag>, so the switch from the first survives.
    const kvr::World kept = load("<mujoco><option><flag contact='disable'/></option><option iterations='5'/></mujoco>");
    EXPECT_TRUE(kept.simulate_option.disable_contacts);
}

TEST(CompileDriver, CustomSolverAndFrictionModel) {
    // Wraps the <text> entries, which are how the solver and the friction model are chosen, as
    // MJCF has no attribute for either choice.
    auto custom = [](const std::string& texts) { return "<mujoco><custom>" + texts + "</custom></mujoco>"; };
    // The leading plus sign is accepted, and the unknown name x is passed over without failing the
    // load.
    const kvr::World world = load(custom(
        "<text name='solver_type' data='newton'/><text name='friction_model' data='+5'/><text name='x' data='y'/>"));
    EXPECT_EQ(world.simulate_option.solver_type, kvr::physics::SolverType::Newton);
    EXPECT_EQ(world.simulate_option.friction_model, 5u);
    // Too large and negative are refused with different messages; 5 above is the largest value
    // that passes.
    EXPECT_EQ(failure(custom("<text name='friction_model' data='6'/>")),
              "Friction model does not allowed more than 5!");
    EXPECT_EQ(failure(custom("<text name='friction_model' data='-1'/>")), "Invalid friction model index: -1");
    // The names are case-sensitive, so PGS in capitals is refused even though that solver is the
    // default. Just the offending word is looked for, not the whole message.
    EXPECT_NE(failure(custom("<text name='solver_type' data='PGS'/>")).find("PGS"), std::string::npos);
}

TEST(CompileDriver, CustomNumericsSetNothingAndAreWarnedOf) {
    // Has to exist before the load, or the warning would be gone by the time it is read.
    velor_log_test::LogCapture log(std::string("mjcf2kvr::compile::custom"), velor_log::Level::Warn);
    ASSERT_TRUE(log.initialized());
    const kvr::World world = load("<mujoco><custom>\n<numeric name='friction_model' data='4'/>"
                                  "<text name='solver_type' data='newton'/></custom></mujoco>");
    // Still the default 2, not the 4 of the numeric; the <text> next to it does take effect.
    EXPECT_EQ(world.simulate_option.friction_model, 2u);
    EXPECT_EQ(world.simulate_option.solver_type, kvr::physics::SolverType::Newton);
    // If another logger is already installed, no messages can be read here. The skip comes after
    // the checks on the world, which hold either way.
    if (!log.active()) GTEST_SKIP() << "logging is owned by the host";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Custom/numeric `friction_model` is not supported yet, will be ignored at line: 2"}));
}

// Nine joints on one body, each varying one thing. They are read back by index, so a new joint
// belongs at the end of the list.
TEST(Joints, KnownAnswers) {
    const kvr::World world = load(
        "<mujoco><worldbody><body name='b'>"
        "<joint name='bare'/>"
        "<joint name='hinge' range='-90 90'/>"
        "<joint name='slide' type='slide' range='-90 90'/>"
        "<joint name='unlimited' range='-1 1' limited='false'/>"
        "<joint name='sd' springdamper='0.5 1' stiffness='7'/>"
        "<joint name='stiff' stiffness='10' springref='30'/>"
        "<joint name='hard' hardlimit='true'/>"
        "<joint name='direct' solreflimit='-100 -10'/>"
        "<joint name='short' solreflimit='0.05'/>"
        "<geom size='0.1'/></body></worldbody></mujoco>");
    ASSERT_EQ(world.hierarchy.bodies.size(), 1u);
    const auto& joints = world.hierarchy.bodies[0].link.joints;
    ASSERT_EQ(joints.size(), 9u);
    const float inf = std::numeric_limits<float>::infinity();

    const auto& bare = joints[0];
    // With no type written the joint is a hinge, about z unless an axis is given.
    EXPECT_EQ(bare.type_, kvr::multibody::joint::JointType::Revolute);
    expect_vec(bare.axis, {0, 0, 1}, "axis");
    // No range means no limit, expressed as infinite bounds and not as an absent value.
    EXPECT_EQ(bare.pos_limit, (kvr::physics::Range{-inf, inf}));
    const auto& spring = std::get<kvr::force::ImpedanceSpring>(bare.limit_force);
    // The unwritten limit reference is 0.02 and 1, which gives 1 / 0.02² and 2 / 0.02.
    EXPECT_FLOAT_EQ(spring.spring.k, 2500.0f);
    EXPECT_FLOAT_EQ(spring.spring.d, 100.0f);
    EXPECT_EQ(bare.friction_damping, (kvr::force::ImpedanceDamping{100.0f, 0.9f}));
    EXPECT_FALSE(bare.spring_damper.has_value());
    EXPECT_FALSE(bare.actuator_force_limit.has_value());

    // Hinge ranges are written in degrees: 90 becomes π/2. The range alone switches the limit on.
    EXPECT_FLOAT_EQ(joints[1].pos_limit.lower, -1.5707964f);
    EXPECT_FLOAT_EQ(joints[1].pos_limit.upper, 1.5707964f);
    // The same numbers on a slide joint are lengths and must not be converted.
    EXPECT_EQ(joints[2].pos_limit, (kvr::physics::Range{-90.0f, 90.0f}));
    // An explicit limited='false' wins over the written range.
    EXPECT_EQ(joints[3].pos_limit, (kvr::physics::Range{-inf, inf}));
    ASSERT_TRUE(joints[4].spring_damper.has_value());
    // The time constant 0.5 becomes the frequency 1 / 0.5 = 2, with ratio 1. It takes precedence
    // over the stiffness of 7 written beside it.
    EXPECT_EQ(joints[4].spring_damper->coeff, (kvr::force::SpringDampCoeff{kvr::force::FrequencyDampingRatio{2, 1}}));
    ASSERT_TRUE(joints[5].spring_damper.has_value());
    // Stiffness without damping gives a damping of 0, not a critical one.
    EXPECT_EQ(joints[5].spring_damper->coeff, (kvr::force::SpringDampCoeff{kvr::force::StiffnessDamping{10, 0}}));
    // 30 degrees in radians: the rest angle is converted like a range.
    EXPECT_FLOAT_EQ(joints[5].spring_damper->target_pos, 0.5235988f);
    EXPECT_EQ(joints[6].limit_force,
              (kvr::force::ConstraintForceModel{kvr::force::constraint_force_model::Hard{0, 0}}));
    // Both numbers are negative, so they are taken as stiffness and damping with the sign dropped.
    EXPECT_EQ(std::get<kvr::force::ImpedanceSpring>(joints[7].limit_force).spring,
              (kvr::force::StiffnessDamping{100, 10}));
    // One number is written, and the missing damping ratio is filled in as 1; d is then 2 / 0.05 =
    // 40.
    const auto& short_pair = std::get<kvr::force::ImpedanceSpring>(joints[8].limit_force).spring;
    EXPECT_FLOAT_EQ(short_pair.k, 400.0f);  // (0.05, 1): 1/0.05²
    EXPECT_FLOAT_EQ(short_pair.d, 40.0f);
}

// The bodies have no geom or mass, so the expected message also shows that the joint is refused
// before anything else is.
TEST(Joints, Failures) {
    struct Case {
        const char* joint;
        const char* message;
    };
    const std::vector<Case> cases{
        {"<joint damping='-1'/>", "damping must be non-negative"},
        {"<joint hardlimit='true' solreflimit='-1 0'/>", "bounce and erp can not be negative"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(std::string("<mujoco><worldbody><body>") + c.joint + "</body></worldbody></mujoco>"),
                  c.message)
            << c.joint;
    }
    // Not a failure: with automatic limits off, a range without limited='true' loads but leaves
    // the joint unlimited.
    const std::string autolimits_off =
        "<mujoco><compiler autolimits='false'/><worldbody><body><joint name='j' range='-1 1'/><geom size='1'/>"
        "</body></worldbody></mujoco>";
    EXPECT_EQ(load(autolimits_off).hierarchy.bodies[0].link.joints[0].pos_limit.lower,
              -std::numeric_limits<float>::infinity());
}

// Both spellings of a floating body are used, <joint type='free'> on a and <freejoint> on b. Geoms
// directly in the world body belong to the hierarchy, not to a link.
TEST(BodyTree, FreeJointsAndPlacement) {
    const kvr::World world = load(
        "<mujoco><worldbody><geom name='floor' type='plane' size='1 1 1'/>"
        "<body name='a' pos='1 2 3' euler='0 0 90'><joint name='root' type='free' armature='0.5'/>"
        "<geom name='g' size='0.1'/><body name='child'><geom size='0.1'/></body></body>"
        "<body name='b'><freejoint name='fj'/><geom size='0.1'/></body></worldbody></mujoco>");
    ASSERT_EQ(world.hierarchy.geoms.size(), 1u);
    EXPECT_EQ(world.hierarchy.geoms[0].shape, kvr::multibody::geom::ShapeType::Plane);
    ASSERT_EQ(world.hierarchy.bodies.size(), 2u);
    const auto& a = world.hierarchy.bodies[0];
    // The free joint becomes a property of the body, so the link's own joint list has to stay
    // empty.
    ASSERT_TRUE(a.free.has_value());
    EXPECT_EQ(a.free->name, "root");
    EXPECT_EQ(a.free->armature, 0.5f);
    EXPECT_TRUE(a.link.joints.empty());
    expect_vec(a.link.local_translation, {1, 2, 3}, "translation");
    // A quarter turn about z takes x to y, so the point is (1, 2, 3) + (0, 1, 0).
    expect_vec(world_point(a.link, {{1, 0, 0}}), {1, 3, 3}, "turned x");
    ASSERT_EQ(a.link.children.size(), 1u);
    EXPECT_EQ(a.link.children[0].name, "child");
    EXPECT_EQ(world.hierarchy.bodies[1].free->name, "fj");
}

// Each message names the body in the form Some("x"), or None when it has no name.
TEST(BodyTree, Failures) {
    struct Case {
        const char* body;
        const char* message;
    };
    const std::vector<Case> cases{
        {"<body><freejoint/><joint/></body>",
         "<freejoint> can not be defined together with <joint> at None at line: 1"},
        {"<body name='x'><joint type='free'/><joint type='free'/></body>",
         "multiple <joint type=\"free\"> are defined at Some(\"x\")"},
        // A nested floating body would silently be welded to its parent.
        {"<body name='p'><geom size='1'/><body name='n'><freejoint/><geom size='1'/></body></body>",
         "a nested body can not float: Some(\"n\") has a free joint, below the body Some(\"p\") at line: 1"},
        {"<body name='p'><geom size='1'/><attach model='missing' prefix='a_'/></body>",
         "Attach model 'missing' not found in assets"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(std::string("<mujoco><worldbody>") + c.body + "</worldbody></mujoco>"), c.message) << c.body;
    }
}

// Covers geoms given by two end points, colour and friction, and an inertia tensor written in
// full, which has to be diagonalised.
TEST(Geometries, FromtoColourAndInertia) {
    const kvr::World world = load(
        "<mujoco><worldbody><body name='b'>"
        "<geom name='cap' type='capsule' fromto='0 0 0 0 0 2' size='0.05'/>"
        "<geom name='box' type='box' fromto='0 0 0 2 0 0' size='0.1'/>"
        "<geom name='red' rgba='1 0 0 0.5' size='1' friction='0.7'/>"
        "<inertial pos='0 0 0' mass='2' fullinertia='2 2 2 1 0 0'/>"
        "</body></worldbody></mujoco>");
    const auto& link = world.hierarchy.bodies[0].link;
    ASSERT_EQ(link.geoms.size(), 3u);
    const auto& cap = link.geoms[0];
    // The segment runs from z = 0 to 2: its middle is at 1 and its half length is 1, which becomes
    // the second size after the radius.
    expect_vec(cap.position, {0, 0, 1}, "capsule position");
    // The segment already lies along z, the capsule's own axis, so no turn may be introduced.
    EXPECT_EQ(cap.orientation, kvr::Quat::identity());
    EXPECT_EQ(cap.size, (std::array<float, 3>{0.05f, 1.0f, 0.0f}));
    const auto& box = link.geoms[1];
    // For a box the one written size fills both cross extents, and the half length goes third.
    EXPECT_EQ(box.size, (std::array<float, 3>{0.1f, 0.1f, 1.0f}));
    // The segment lies along x, so the box has to be turned until its z axis points there.
    expect_vec(kvr::rotate(box.orientation, {{0, 0, 1}}), {1, 0, 0}, "box z along x");
    EXPECT_EQ(link.geoms[2].visual.color, (std::array<float, 4>{1, 0, 0, 0.5f}));
    // One number replaces the sliding friction; the other two keep their defaults.
    EXPECT_EQ(link.geoms[2].physics_material.friction, (std::array<float, 3>{0.7f, 0.005f, 0.0001f}));
    // Principal moments of [[2,1,0],[1,2,0],[0,0,2]]: 1, 3, 2 in some order,
    // with the rotation reproducing the matrix.
    ASSERT_TRUE(link.inertial.diag_inertia.has_value());
    // Neither the order of the moments nor the signs of the axes is fixed by the input, so the two
    // results are not compared with constants but multiplied back together.
    const kvr::Vec3 d = *link.inertial.diag_inertia;
    const kvr::Quat q = *link.inertial.orientation;
    // Builds one column of the matrix per pass: turn the unit vector into the principal frame with
    // the conjugate quaternion, scale it by the moments, and turn it back.
    for (int col = 0; col < 3; ++col) {
        kvr::Vec3 e{};
        e[col] = 1.0f;
        // R diag(d) Rᵀ e_col
        const kvr::Vec3 local = kvr::rotate(kvr::Quat{{-q.x, -q.y, -q.z, q.w}}, e);
        const kvr::Vec3 scaled{{d[0] * local[0], d[1] * local[1], d[2] * local[2]}};
        const kvr::Vec3 back = kvr::rotate(q, scaled);
        const std::array<std::array<float, 3>, 3> m{{{2, 1, 0}, {1, 2, 0}, {0, 0, 2}}};
        // The matrix is symmetric, so its row can stand for its column. The fourth number of
        // fullinertia is the xy term, 1 here.
        expect_vec(back, m[col], "inertia column");
    }

    // About the smallest step above 1 that a float can hold: the range check has no tolerance, and
    // the message has to print enough digits to show why it failed.
    EXPECT_EQ(failure("<mujoco><worldbody><body><geom size='1' rgba='1.0000001 0 0 1'/></body></worldbody></mujoco>"),
              "Color must be in the range 0.0..=1.0:[1.0000001, 0.0, 0.0, 1.0]");
    // The off-diagonal 2 is larger than the diagonal 1, so one moment is 1 - 2 = -1. The printed
    // eigenvalues depend on rounding, so only the fixed part of the message is matched.
    EXPECT_NE(failure("<mujoco><worldbody><body><geom size='1'/><inertial pos='0 0 0' mass='1' "
                      "fullinertia='1 1 1 2 0 0'/></body></worldbody></mujoco>")
                  .find("the inertia has non-positive eigenvalues:"),
              std::string::npos);
}

// Fewer than three numbers are filled up and more than three are refused.
TEST(Sites, SizesDefaultAndAtMostThreeNumbers) {
    const kvr::World world = load(
        "<mujoco><worldbody><site name='bare'/><site name='one' size='0.02'/><site name='three' type='box' "
        "size='1 2 3'/></worldbody></mujoco>");
    const auto& sites = world.hierarchy.sites;
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].size, (std::array<float, 3>{0.005f, 0.005f, 0.005f}));
    // The missing numbers come from the default of 0.005 and do not repeat the first one.
    EXPECT_EQ(sites[1].size, (std::array<float, 3>{0.02f, 0.005f, 0.005f}));
    EXPECT_EQ(sites[2].size, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(failure("<mujoco><worldbody><body><site size='1 2 3 4'/></body></worldbody></mujoco>"),
              "site size holds 4 numbers, more than 3 at line: 1");
    EXPECT_EQ(failure("<mujoco><default><site size='1 2 3 4 5'/></default><worldbody>\n<site/></worldbody></mujoco>"),
              "site size holds 5 numbers, more than 3 at line: 2");
}

// A frame leaves no object behind in the world: its pose is folded into the geoms and bodies
// inside it.
TEST(Frames, TransformTheirChildren) {
    const kvr::World world = load(
        "<mujoco><worldbody><frame pos='1 0 0' euler='0 0 90'>"
        "<geom name='g' pos='1 0 0' size='0.1'/>"
        "<frame pos='0 1 0'><body name='b' pos='1 0 0'><geom size='0.1'/></body></frame>"
        "</frame></worldbody></mujoco>");
    ASSERT_EQ(world.hierarchy.geoms.size(), 1u);
    // The geom's (1, 0, 0) is turned to (0, 1, 0) and then moved by the frame's (1, 0, 0).
    expect_vec(world.hierarchy.geoms[0].position, {1, 1, 0}, "frame geom");
    ASSERT_EQ(world.hierarchy.bodies.size(), 1u);
    // inner frame: (1, 1, 0); outer turn and shift: (1 − 1, 1, 0) + (1, 0, 0)
    expect_vec(world.hierarchy.bodies[0].link.local_translation, {0, 1, 0}, "nested frames");
}

// Each copy is placed relative to the one before it, so offsets and turns accumulate.
TEST(Replicate, NamesOffsetsAndRotation) {
    const kvr::World world = load(
        "<mujoco><worldbody><replicate count='3' sep='_' offset='1 0 0' euler='0 0 90'>"
        "<body name='b'><joint name='j'/><geom name='g' size='0.1'/></body></replicate>"
        "<replicate count='12' sep='-'><geom name='r' size='0.1'/></replicate></worldbody></mujoco>");
    ASSERT_EQ(world.hierarchy.bodies.size(), 3u);
    // Copy 0 is unmoved and copy 1 is moved by (1, 0, 0). For copy 2 the offset has been turned by
    // 90 degrees once: (1, 0, 0) + (0, 1, 0) = (1, 1, 0).
    const std::array<std::array<float, 3>, 3> positions{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& link = world.hierarchy.bodies[i].link;
        // The suffix goes on each named element in the copy, not just the body, so names stay
        // distinct.
        EXPECT_EQ(link.name, "b_" + std::to_string(i));
        EXPECT_EQ(link.joints[0].name, "j_" + std::to_string(i));
        EXPECT_EQ(link.geoms[0].name, "g_" + std::to_string(i));
        expect_vec(link.local_translation, positions[i], "replicate offset");
    }
    ASSERT_EQ(world.hierarchy.geoms.size(), 12u);
    // Indices are padded to the width of the last one: 12 copies end at 11 and need two digits,
    // while the three copies above need one.
    EXPECT_EQ(world.hierarchy.geoms[0].name, "r-00");
    EXPECT_EQ(world.hierarchy.geoms[11].name, "r-11");

    // A count of zero is an error, not an empty result.
    EXPECT_NE(failure("<mujoco><worldbody><replicate count='0'><geom size='1'/></replicate></worldbody></mujoco>")
                  .find("count must be"),
              std::string::npos);
}

}  // namespace

namespace {

TEST(Keyframes, QuaternionsTurnToXyzwAndLengthsAreChecked) {
    // Ends inside an open <keyframe>, so each case below adds its key and the closing tags. The
    // free joint takes seven positions and six velocities, the hinge one of each.
    const std::string model =
        "<mujoco><worldbody><body name='f'><freejoint/><geom size='1'/>"
        "<body name='h'><joint name='hinge'/><geom size='1'/></body></body></worldbody><keyframe>";
    const kvr::World world = load(model + "<key name='k' qpos='0 0 1 1 0 0 0 0.5'/></keyframe></mujoco>");
    ASSERT_EQ(world.keyframes.size(), 1u);
    // The position 0 0 1 stays in place, the quaternion 1 0 0 0 (w first) becomes 0 0 0 1 (w
    // last), and the hinge value follows unchanged.
    EXPECT_EQ(world.keyframes[0].dof_pos, (std::vector<float>{0, 0, 1, 0, 0, 0, 1, 0.5f}));
    // Wrong lengths are refused before the compile (the reader's checks).
    EXPECT_NE(failure(model + "<key name='k' qpos='0 0 1'/></keyframe></mujoco>").find("qpos"), std::string::npos);
    // One velocity is given where seven are needed.
    EXPECT_NE(failure(model + "<key qvel='0'/></keyframe></mujoco>").find("qvel"), std::string::npos);
}

}  // namespace

namespace {

// One actuator per kind and target. The motor called nothing has no target and drops out, so the
// indices after it are one lower than the written order suggests.
TEST(Actuators, TargetsRangesAndParameters) {
    const kvr::World world = load(
        "<mujoco><worldbody><body name='b'><freejoint name='root'/><geom size='1'/>"
        "<body name='c'><joint name='h' range='-90 90'/><geom size='1'/></body></body></worldbody><actuator>"
        "<motor name='m' joint='h' gear='3' ctrlrange='-1 1'/>"
        "<motor name='base' joint='root'/>"
        "<motor name='nothing'/>"
        "<position name='p' joint='h' kp='10' inheritrange='1'/>"
        "<velocity name='v' joint='h'/>"
        "<general name='g' joint='h' dyntype='filter' gainprm='5'/>"
        "</actuator></mujoco>");
    namespace act = kvr::actuator;
    ASSERT_EQ(world.actuators.size(), 5u);  // the one without a target is dropped
    const auto& m = world.actuators[0];
    EXPECT_EQ(m.target, (act::ActuatorTarget{act::actuator_target::Joint{"h"}}));
    // One gear number fills the first place and the others are 0.
    EXPECT_EQ(m.gear, (std::array<float, 6>{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.ctrlrange, (kvr::physics::Range{-1, 1}));
    // The same joint attribute names a free joint here, which makes the target the floating base
    // and not a joint.
    EXPECT_EQ(world.actuators[1].target, (act::ActuatorTarget{act::actuator_target::FloatingBase{"root"}}));
    const auto& p = world.actuators[2];
    EXPECT_EQ(std::get<act::PositionParam>(p.actuator_type).kp, 10.0f);
    ASSERT_TRUE(p.ctrlrange.has_value());  // inherited from the joint, in radians
    // inheritrange='1' takes over the joint's whole range, already converted from 90 degrees.
    EXPECT_FLOAT_EQ(p.ctrlrange->upper, 1.5707964f);
    // No kv is written, so the gain is 1.
    EXPECT_EQ(world.actuators[3].actuator_type, (act::ActuatorType{act::actuator_type::Velocity{1.0f}}));
    const auto& g = std::get<act::GeneralParam>(world.actuators[4].actuator_type);
    EXPECT_EQ(g.dyntype, act::DynType::Filter);
    // Missing gain parameters are filled with zeros up to three.
    EXPECT_EQ(g.gainprm, (std::vector<float>{5, 0, 0}));

    // Left open after the world body, so that each case can add its own tendons and actuators.
    const std::string body = "<mujoco><worldbody><body><joint name='h'/><geom size='1'/></body></worldbody>";
    // A tendon's range passes on like a joint's.
    const kvr::World tendon = load(body +
                                   "<tendon><fixed name='t' range='0 1'><joint joint='h' coef='1'/></fixed></tendon>"
                                   "<actuator><position tendon='t' inheritrange='0.5'/></actuator></mujoco>");
    // The range 0 to 1 has its middle at 0.5 and a half width of 0.5; a factor of 0.5 keeps a half
    // width of 0.25 around that middle.
    EXPECT_EQ(tendon.actuators.at(0).ctrlrange, (kvr::physics::Range{0.25f, 0.75f}));
    EXPECT_EQ(failure(body + "<actuator><general joint='h' dynprm='0'/></actuator></mujoco>"),
              "dynprm[0] must be positive");
    // Looking backwards from position 0 makes this a test of how the message starts.
    EXPECT_EQ(failure(body + "<actuator><motor joint='h' ctrlrange='1 -1'/></actuator></mujoco>").rfind("Range", 0),
              0u);
}

}  // namespace

namespace {

// Three lights in the world, one per kind, and a fourth on a body, which has to land on the link
// and not in the world's list.
TEST(Lights, KindsAndIntensities) {
    const kvr::World world = load(
        "<mujoco><worldbody><light name='p' type='point' intensity='1'/><light name='d' directional='true'/>"
        "<light name='s' attenuation='0.5 0 0'/><body name='b'><geom size='1'/><light name='on' mode='track'/></body>"
        "</worldbody></mujoco>");
    namespace vis = kvr::visuals;
    ASSERT_EQ(world.hierarchy.lights.size(), 3u);
    // The written intensity counts per unit of solid angle and the scene wants the total: 1 * 4π
    // over the full sphere.
    EXPECT_FLOAT_EQ(std::get<vis::PointLightDesc>(world.hierarchy.lights[0].type_).intensity, 12.566371f);
    // No intensity is written, so this is the default for directional lights; the spot below has a
    // default of its own.
    EXPECT_FLOAT_EQ(std::get<vis::DirectionalLightDesc>(world.hierarchy.lights[1].type_).illuminance, 10000.0f);
    const auto& spot = std::get<vis::SpotLightDesc>(world.hierarchy.lights[2].type_);
    // Neither a type nor directional is written for this light, which makes it a spot.
    EXPECT_FLOAT_EQ(spot.intensity, 2000000.0f);
    EXPECT_FLOAT_EQ(spot.inner_angle, 35.0f);
    ASSERT_EQ(world.hierarchy.bodies[0].link.lights.size(), 1u);
    EXPECT_EQ(world.hierarchy.bodies[0].link.lights[0].mode, (vis::TrackMode{vis::track_mode::Track{}}));
}

// The world camera shows the defaults, the one on the body a mode with a target.
TEST(Cameras, ModesAndDefaults) {
    const kvr::World world = load(
        "<mujoco><worldbody><camera name='c' quat='2 0 0 0'/><body name='b'><geom size='1'/>"
        "<camera name='t' mode='targetbody' target='b' fovy='60' resolution='320 240'/></body></worldbody></mujoco>");
    namespace vis = kvr::visuals;
    ASSERT_EQ(world.hierarchy.cameras.size(), 1u);
    const auto& fixed = world.hierarchy.cameras[0];
    EXPECT_EQ(fixed.position_track, vis::PositionTrack::FixedLocal);
    // The written 2 0 0 0 is not of unit length and has to be normalised to give the identity.
    EXPECT_EQ(fixed.orientation, kvr::Quat::identity());
    EXPECT_EQ(fixed.resolution_x, 1u);
    const auto& look = world.hierarchy.bodies[0].link.cameras.at(0);
    // The targetbody mode is split into parts: a rule for the rotation and the name of the link to
    // look at.
    EXPECT_EQ(look.rotation_track, vis::RotationTrack::LookAtLink);
    EXPECT_EQ(look.track_target, "b");
    // Kept in degrees, unlike joint angles.
    EXPECT_EQ(look.fovy, 60.0f);
    EXPECT_EQ(look.resolution_y, 240u);
}

}  // namespace

namespace {

// Two pairs over the same geoms: the first writes almost nothing and shows the defaults, the
// second writes both references. Repeating a pair is allowed, and neither replaces the other.
TEST(Contact, PairDefaultsAndExcludes) {
    const std::string tree =
        "<mujoco><worldbody><body name='a'><geom name='ga' size='1'/></body>"
        "<body name='b'><geom name='gb' size='1'/></body></worldbody><contact>";
    const kvr::World world = load(tree +
                                  "<pair geom1='ga' geom2='gb' friction='0.5'/>"
                                  "<pair geom1='ga' geom2='gb' solref='-1000 -10' solreffriction='0.02 1'/>"
                                  "<exclude body1='a' body2='b'/></contact></mujoco>");
    ASSERT_EQ(world.contact_pairs.pairs.size(), 2u);
    const auto& first = world.contact_pairs.pairs[0];
    // One number replaces the first coefficient alone; the second stays at its default of 1 and
    // does not follow it.
    EXPECT_EQ(first.friction, (std::array<float, 5>{0.5f, 1.0f, 0.005f, 0.0001f, 0.0001f}));
    EXPECT_EQ(first.contact_model, kvr::force::default_impedance_model());
    // An unwritten friction reference stays absent and is not filled with the contact model.
    EXPECT_FALSE(first.friction_model.has_value());
    const auto& second = world.contact_pairs.pairs[1];
    // Negative numbers again stand for stiffness and damping, while the positive solreffriction
    // below is a time constant: 1 / 0.02² = 2500.
    EXPECT_EQ(std::get<kvr::force::ImpedanceSpring>(second.contact_model).spring,
              (kvr::force::StiffnessDamping{1000, 10}));
    ASSERT_TRUE(second.friction_model.has_value());
    EXPECT_FLOAT_EQ(std::get<kvr::force::ImpedanceSpring>(*second.friction_model).spring.k, 2500.0f);
    EXPECT_EQ(world.collision_ignores.link_pairs, (std::vector<std::array<std::string, 2>>{{"a", "b"}}));
    // The last of the five solimp numbers is below 1. The check asks for some error and leaves its
    // wording open.
    EXPECT_FALSE(
        failure(tree + "<pair geom1='ga' geom2='gb' solimp='0.9 0.95 0.001 0.5 0.5'/></contact></mujoco>").empty());
}

}  // namespace

namespace {

// The elements are written in mixed order, and the result sorts them into one list per kind, each
// in written order.
TEST(Equality, ConnectsJointsAndWelds) {
    const std::string tree =
        "<mujoco><worldbody><body name='a'><joint name='ja'/><geom size='1'/><site name='sa'/></body>"
        "<body name='b'><joint name='jb'/><geom size='1'/><site name='sb'/></body></worldbody><equality>";
    const kvr::World world = load(tree +
                                  "<weld body1='a' relpose='0 0 0 0 0 0 0' torquescale='2'/>"
                                  "<weld site1='sa' site2='sb'/>"
                                  "<joint joint1='ja' joint2='jb' polycoef='0.5'/>"
                                  "<connect body1='a' body2='b' anchor='0 0 1' solref='-100 -10'/>"
                                  "</equality></mujoco>");
    namespace c = kvr::constraint;
    const auto& set = world.equality_constraint_set;
    ASSERT_EQ(set.connects.size(), 1u);
    EXPECT_EQ(set.connects[0].spring.spring, (kvr::force::StiffnessDamping{100, 10}));
    EXPECT_EQ(std::get<c::ConnectLinkAnchor>(set.connects[0].connect_type).link_b, "b");
    ASSERT_EQ(set.joints.size(), 1u);
    // One coefficient is written and the rest come from the default 0 1 0 0 0, so the linear term
    // stays 1.
    EXPECT_EQ(set.joints[0].polycoeff, (std::array<float, 5>{0.5f, 1, 0, 0, 0}));
    ASSERT_EQ(set.welds.size(), 2u);
    const auto& weld = std::get<c::WeldLinkAnchor>(set.welds[0].weld_type);
    EXPECT_FALSE(weld.relative_pose.has_value());  // an all-zero quaternion counts as absent
    EXPECT_EQ(weld.torque_scale, 2.0f);
    // The second weld names sites instead of bodies and has to arrive as the other alternative.
    EXPECT_TRUE(std::holds_alternative<c::WeldSitePair>(set.welds[1].weld_type));

    // Mixed ends are refused (the reader checks them before the compile does).
    EXPECT_FALSE(failure(tree + "<connect body1='a' site1='sa' anchor='0 0 0'/></equality></mujoco>").empty());
    // A weld between sites needs both of them; one alone does not fall back to the world.
    EXPECT_FALSE(failure(tree + "<weld site1='sa'/></equality></mujoco>").empty());
}

}  // namespace

namespace {

// Elements outside a <replicate> that name something inside it have to be copied along with it.
// The two replicates use different separators, which shows in each name where a suffix came from.
TEST(ReplicateReferences, CopiesFollowTheirTargets) {
    const kvr::World world = load(
        "<mujoco><worldbody>"
        "<replicate count='2' sep='-'><body name='a'><joint name='j'/><geom size='1'/></body>"
        "<body name='b'><geom size='1'/></body></replicate>"
        "<replicate count='3' sep='_'><body name='c'><geom size='1'/></body></replicate>"
        "<body name='d'><geom size='1'/></body></worldbody>"
        "<actuator><motor name='m' joint='j'/></actuator>"
        "<equality><weld name='w' body1='a' body2='c'/><connect name='k' body1='a' body2='b' anchor='0 0 0'/>"
        "<connect name='kd' body1='a' body2='d' anchor='0 0 0'/></equality>"
        "<contact><exclude body1='c' body2='d'/></contact></mujoco>");
    std::vector<std::string> names;
    for (const auto& a : world.actuators) names.push_back(*a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"m-0", "m-1"}));
    // The copy's target carries the same suffix as the copy itself.
    EXPECT_EQ(world.actuators[1].target, (kvr::actuator::ActuatorTarget{kvr::actuator::actuator_target::Joint{"j-1"}}));

    namespace c = kvr::constraint;
    const auto& eq = world.equality_constraint_set;
    names.clear();
    for (const auto& w : eq.welds) names.push_back(*w.name);
    // The ends lie in different replicates, so all combinations are made: 2 copies of a times 3 of
    // c give 6 welds, with the second end changing fastest.
    EXPECT_EQ(names, (std::vector<std::string>{"w-0_0", "w-0_1", "w-0_2", "w-1_0", "w-1_1", "w-1_2"}));
    const auto& last = std::get<c::WeldLinkAnchor>(eq.welds.back().weld_type);
    EXPECT_EQ(last.link_a, "a-1");
    EXPECT_EQ(last.link_b, "c_2");
    ASSERT_EQ(eq.connects.size(), 4u);  // k within one copy pairs its ends; kd keeps d
    // Both ends come from the same replicate, so copy 1 joins a-1 to b-1 and there is no a-0 to
    // b-1. The list holds k-0, k-1, kd-0, kd-1.
    const auto& same = std::get<c::ConnectLinkAnchor>(eq.connects[1].connect_type);
    EXPECT_EQ(eq.connects[1].name, "k-1");
    EXPECT_EQ(same.link_b, "b-1");
    // d is not replicated and keeps its plain name in both copies of kd.
    EXPECT_EQ(std::get<c::ConnectLinkAnchor>(eq.connects[3].connect_type).link_b, "d");
    // The three copies of c, each excluded against the one d.
    EXPECT_EQ(world.collision_ignores.link_pairs.size(), 3u);
}

// Fills the map by hand in the order nested replicates do: the inner one first turns b into b_0
// and b_1, then the outer one copies each of those three times.
TEST(ReplicateReferences, NestedSuffixesInterleave) {
    mjcf2kvr::compile::SuffixMap map;
    map.insert("b", "_0");
    map.insert("b", "_1");
    for (const char* s : {"-0", "-1", "-2"}) {
        map.insert("b_0", s);
        map.insert("b_1", s);
    }
    // Suffixes are chained from inner to outer, and the inner one changes fastest, so the list
    // runs through one whole outer copy before the next.
    EXPECT_EQ(map.get("b"), (std::vector<std::string>{"_0-0", "_1-0", "_0-1", "_1-1", "_0-2", "_1-2"}));
    // An unknown name gives an empty list, not an error; it is how a name outside all replicates
    // looks.
    EXPECT_TRUE(map.get("x").empty());
}

}  // namespace

namespace {

// The tendon names a replicated joint and a shared one, so it is copied once for each copy of j,
// and the motor driving it has to follow.
TEST(Tendons, CompiledAndReplicated) {
    const std::string tree =
        "<mujoco><worldbody><body name='s'><joint name='shared'/><geom size='1'/></body>"
        "<replicate count='2' sep='_'><body name='a'><joint name='j'/><geom size='1'/></body></replicate>"
        "</worldbody><tendon>";
    const kvr::World world = load(tree +
                                  "<fixed name='t' range='0 1' stiffness='5' springlength='0.3'>"
                                  "<joint joint='j' coef='2'/><joint joint='shared' coef='1'/></fixed></tendon>"
                                  "<actuator><motor name='m' tendon='t'/></actuator></mujoco>");
    const auto& tendons = world.tendon_set.joint_tendons;
    ASSERT_EQ(tendons.size(), 2u);
    EXPECT_EQ(tendons[1].name, "t_1");
    EXPECT_EQ(tendons[1].joints[0].joint_name, "j_1");
    EXPECT_EQ(tendons[1].joints[0].weight, 2.0f);
    // A joint outside the replicate keeps its name in every copy.
    EXPECT_EQ(tendons[1].joints[1].joint_name, "shared");
    EXPECT_EQ(tendons[0].limit, (kvr::physics::Range{0, 1}));
    // Stiffness alone gives a spring without damping.
    EXPECT_EQ(tendons[0].spring, (kvr::force::StiffnessDamping{5, 0}));
    // A single spring length is a fixed rest length, not a range from 0.
    EXPECT_EQ(tendons[0].spring_length, (kvr::tendon::SpringLengthType{kvr::tendon::spring_length_type::Fixed{0.3f}}));
    ASSERT_EQ(world.actuators.size(), 2u);
    // The motor does not name a replicated joint itself: its copies come from those of the tendon,
    // so tendons have to be replicated before the actuators are resolved.
    EXPECT_EQ(world.actuators[1].target,
              (kvr::actuator::ActuatorTarget{kvr::actuator::actuator_target::Tendon{"t_1"}}));

    // Two numbers make a range, and here they are in falling order; they are refused, not swapped.
    EXPECT_EQ(
        failure(tree + "<fixed springlength='0.4 0.2'><joint joint='shared' coef='1'/></fixed></tendon></mujoco>"),
        "Range lower bound must be less than or equal to upper bound: [0.4, 0.2]");
}

}  // namespace

namespace {

TEST(Assets, MeshFilesAndTransforms) {
    // Built as records: the reader insists that mesh files exist.
    namespace model = vazo_vivaru::model;
    model::Asset asset;
    // Without a name, the mesh is keyed by its file name less folder and extension, arm.
    asset.mesh.push_back(model::Mesh{.file = "parts/arm.obj"});
    // The quaternion has w first, so this is a half turn about z. Undoing it flips x and y, which
    // equals a scale of (-1, -1, 1).
    asset.mesh.push_back(model::Mesh{.name = "flip", .file = "f.stl", .refquat = std::array<float, 4>{0, 0, 0, 1}});
    asset.mesh.push_back(model::Mesh{.name = "moved", .file = "m.stl", .refpos = std::array<float, 3>{1, 2, 3}});
    const mjcf2kvr::context::CompileOptions options;
    const auto assets = mjcf2kvr::compile::compile_assets({asset}, options);
    ASSERT_TRUE(assets.has_value());
    const auto& meshes = assets->meshes;
    ASSERT_EQ(meshes.size(), 3u);
    EXPECT_EQ(std::get<kvr::mesh::mesh_source::Path>(meshes.at("arm").source).path, "parts/arm.obj");
    // No reference pose is written, so there is no transform, not an identity.
    EXPECT_FALSE(meshes.at("arm").transform.linear.has_value());
    namespace at = kvr::tools::affine_trans;
    EXPECT_EQ(meshes.at("flip").transform.linear,
              (std::optional<at::LinearTransform>{at::LinearTransform::scale(-1, -1, 1)}));
    // The reference position is taken off the vertices, so its sign turns.
    EXPECT_EQ(meshes.at("moved").transform.translation, (std::optional<kvr::Vec3>{kvr::Vec3{{-1, -2, -3}}}));
    // The same asset section twice brings the same mesh names twice; they are refused and not
    // merged, even though the entries are equal.
    const auto twice = mjcf2kvr::compile::compile_assets({asset, asset}, options);
    ASSERT_FALSE(twice.has_value());
    EXPECT_NE(common_compiler::error::display(twice.error()).find("already exists"), std::string::npos);
}

}  // namespace
