/*
 * Checks how MJCF orientation attributes become a single quaternion and how a limit range follows
 * from its flags. The tables of valid input call compile_orientation and obtain_range directly,
 * with options or flags set for each row. Rejected orientations go through load_mjcf_str on a
 * one-line document, so the element and line number in the message are covered too. A result is
 * tested for presence before it is read, and errors are compared by their whole display text.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "mjcf2kvr/compile.hpp"
#include "mjcf2kvr/compile_options.hpp"

namespace {

using mjcf2kvr::compile::compile_orientation;
using mjcf2kvr::context::CompileOptions;
using vazo_vivaru::model::LimitedType;

// An empty optional stands for an absent attribute. Note the two quaternion orders: quat is w
// first, so identity is {1, 0, 0, 0} there but {0, 0, 0, 1} in expected.
struct OrientationCase {
    const char* label;
    std::optional<std::array<float, 4>> quat;
    std::optional<std::array<float, 3>> euler;
    std::optional<std::array<float, 4>> axis_angle;
    std::optional<std::array<float, 6>> xy_axes;
    std::optional<std::array<float, 3>> z_axis;
    bool degree;
    std::array<float, 4> expected;  // x, y, z, w
};

TEST(Orientation, FormsGiveKnownQuaternions) {
    // Sine and cosine of 45 degrees, the half angle of a quarter turn, so 90 degrees about x is
    // (h, 0, 0, h).
    const float h = 0.70710678f;
    const std::vector<OrientationCase> cases{
        {"none", {}, {}, {}, {}, {}, true, {0, 0, 0, 1}},
        {"quat w-first, normalised", {{2, 0, 0, 0}}, {}, {}, {}, {}, true, {0, 0, 0, 1}},
        // Rows whose float32 squares overflow or underflow keep their direction.
        {"quat of norm 1.4e30", {{1e30f, 0, 1e30f, 0}}, {}, {}, {}, {}, true, {0, h, 0, h}},
        {"quat of norm 4e19", {{2e19f, 2e19f, 2e19f, 2e19f}}, {}, {}, {}, {}, true, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"quat of norm 1.4e-30", {{1e-30f, 0, 1e-30f, 0}}, {}, {}, {}, {}, true, {0, h, 0, h}},
        {"quat of denormal norm", {{1e-45f, 0, 1e-45f, 0}}, {}, {}, {}, {}, true, {0, h, 0, h}},
        {"quat of mixed magnitudes", {{1e-30f, 0, 1e30f, 0}}, {}, {}, {}, {}, true, {0, 1, 0, 0}},
        {"quat wins over euler", {{0, 0, 0, 1}}, {{90, 0, 0}}, {}, {}, {}, true, {0, 0, 1, 0}},
        {"euler 90 deg about x", {}, {{90, 0, 0}}, {}, {}, {}, true, {h, 0, 0, h}},
        {"euler in radians", {}, {{1.5707964f, 0, 0}}, {}, {}, {}, false, {h, 0, 0, h}},
        {"axisangle half turn about z", {}, {}, {{0, 0, 2, 180}}, {}, {}, true, {0, 0, 1, -4.371139e-8f}},
        {"xyaxes quarter turn about z", {}, {}, {}, {{0, 1, 0, -1, 0, 0}}, {}, true, {0, 0, h, h}},
        {"xyaxes Y made orthogonal to X", {}, {}, {}, {{1, 0, 0, 1, 1, 0}}, {}, true, {0, 0, 0, 1}},
        {"zaxis down", {}, {}, {}, {}, {{0, 0, -1}}, true, {1, 0, 0, -4.371139e-8f}},
        {"zaxis zero", {}, {}, {}, {}, {{0, 0, 0}}, true, {0, 0, 0, 1}},
        {"zaxis along x", {}, {}, {}, {}, {{1, 0, 0}}, true, {0, h, 0, h}},
    };
    for (const OrientationCase& c : cases) {
        CompileOptions options;
        options.degree = c.degree;
        // The five optionals are matched by position, so their order here must stay quat, euler,
        // axisangle, xyaxes, zaxis.
        const auto q = compile_orientation({c.quat, c.euler, c.axis_angle, c.xy_axes, c.z_axis}, options, "here");
        ASSERT_TRUE(q.has_value()) << c.label;
        // Signs count: -q is the same rotation as q, yet it would fail these checks.
        EXPECT_NEAR(q->x, c.expected[0], 1e-6f) << c.label;
        EXPECT_NEAR(q->y, c.expected[1], 1e-6f) << c.label;
        EXPECT_NEAR(q->z, c.expected[2], 1e-6f) << c.label;
        EXPECT_NEAR(q->w, c.expected[3], 1e-6f) << c.label;
    }
}

TEST(Orientation, EulerSequenceComposesIntrinsically) {
    // zyx with (90, 90, 0): quarter turn about z, then about the new y (old −x).
    CompileOptions options;
    options.eulerseq = vazo_vivaru::model::EulerSeq::ZYX;
    const std::optional<std::array<float, 3>> euler{{90, 90, 0}};
    const auto q = compile_orientation({{}, euler, {}, {}, {}}, options, "");
    ASSERT_TRUE(q.has_value());
    // Turning about z takes x to y, and turning about the new y then takes it to -z. About fixed
    // axes it would stop at (0, 1, 0), so this vector tells the two conventions apart.
    const korvane_scene_descriptor::Vec3 x = korvane_scene_descriptor::rotate(*q, {{1, 0, 0}});
    EXPECT_NEAR(x[0], 0.0f, 1e-6f);
    EXPECT_NEAR(x[1], 0.0f, 1e-6f);
    EXPECT_NEAR(x[2], -1.0f, 1e-6f);
}

TEST(Orientation, ZeroOrNonFiniteQuatOrZeroAxisFailsNamingTheElement) {
    struct Case {
        const char* attribute;
        const char* expected;
    };
    // 1e39 exceeds the largest float, about 3.4e38, and reads as infinity. In the last row y is
    // (2, 0, 0), not zero itself, but removing its part along x leaves nothing.
    const Case cases[] = {
        {"quat='0 0 0 0'", "orientation quat has a zero norm at line: 1"},
        {"quat='1 0 nan 0'", "orientation quat [1.0, 0.0, NaN, 0.0] is not finite at line: 1"},
        {"quat='1e39 0 0 1'", "orientation quat [inf, 0.0, 0.0, 1.0] is not finite at line: 1"},
        {"axisangle='0 0 0 1'", "orientation axisangle has a zero axis at line: 1"},
        {"xyaxes='0 0 0 0 1 0'", "orientation xyaxes has a zero x axis at line: 1"},
        {"xyaxes='1 0 0 2 0 0'", "orientation xyaxes has a zero y axis at line: 1"},
    };
    for (const Case& c : cases) {
        const auto world = mjcf2kvr::load_mjcf_str(
            fmt::format("<mujoco><worldbody><body {}><geom size='1'/></body></worldbody></mujoco>", c.attribute));
        ASSERT_FALSE(world.has_value()) << c.attribute;
        EXPECT_EQ(common_compiler::error::display(world.error()), c.expected) << c.attribute;
    }
}

TEST(ObtainRange, AutolimitsRule) {
    using Pair = std::optional<std::array<float, 2>>;
    struct Case {
        LimitedType limited;
        Pair range;
        bool autolimits;
        Pair expected;
    };
    // With Auto, a range is enough to limit when autolimits is on. False drops a given range, and
    // True without one yields {0, 0}.
    const std::vector<Case> cases{
        {LimitedType::Auto, Pair{{-1, 1}}, true, Pair{{-1, 1}}},
        {LimitedType::Auto, {}, true, {}},
        {LimitedType::False, Pair{{-1, 1}}, true, {}},
        {LimitedType::True, {}, false, Pair{{0, 0}}},
        {LimitedType::Auto, {}, false, {}},
    };
    for (const Case& c : cases) {
        const auto got = mjcf2kvr::compile::obtain_range(c.limited, c.range, c.autolimits, "ctrl");
        ASSERT_TRUE(got.has_value());
        // The value has two layers: the outer one says the call succeeded, the inner one whether
        // there is a limit. A row expecting {} must therefore still succeed.
        EXPECT_EQ(*got, c.expected);
    }
    // The same Auto and range as the first row, but with autolimits off, is an error instead of a
    // silent choice. The "ctrl" argument becomes the prefix of both attribute names in the
    // message.
    const auto off = mjcf2kvr::compile::obtain_range(LimitedType::Auto, Pair{{-1, 1}}, false, "ctrl");
    ASSERT_FALSE(off.has_value());
    EXPECT_EQ(common_compiler::error::display(off.error()),
              "ctrlrange is set, but autolimits is false and ctrllimited is auto");
    const auto inverted = mjcf2kvr::compile::obtain_range(LimitedType::True, Pair{{1, 0.5f}}, true, "ctrl");
    ASSERT_FALSE(inverted.has_value());
    EXPECT_EQ(common_compiler::error::display(inverted.error()),
              "Range lower bound must be less than or equal to upper bound: [1.0, 0.5]");
}

}  // namespace
