/*
 * Checks the typed attribute readers against small stages written as USDA text. Each test opens a
 * stage, looks up properties by path and compares either the converted value or the full error
 * message. Reads return a result wrapping an optional, so a failure, an absent value and a present
 * value are told apart. Message texts are compared exactly, so rewording an error means changing
 * them here too.
 */
#include "korvane_usd_scene/schema/attribute.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stage_files.hpp"

namespace korvane_usd_scene::schema::attribute {
namespace {

// 9223372036854775808 is 2^63, one more than the largest int64, and serves both the scalar and the
// array overflow case. The attribute named sampled has time samples but no default value.
const char* kStage = R"(#usda 1.0
def "P" {
    double d = 0.1
    int i = 7
    bool b = true
    float sampled.timeSamples = { 0: 1 }
    token approximation = "convexHull"
    string[] names = ["a"]
    uint64[] big = [1, 9223372036854775808]
    uchar[] small = [255]
    uint64 huge = 9223372036854775808
    int[] st = [0, 2, 2]
    float3 v = (1, 2, 3)
    quatd q = (1, 0, 0, 0)
    timecode start = 4
}
)";

TEST(Attribute, AcceptedKindsConvertAndOthersNameWhatWasExpected) {
    auto s = test::text_stage(kStage);
    auto attr = [&](const char* name) { return prim::property(s.stage(), "/P", name); };
    // The first star unwraps the result and the second the optional. The stored double 0.1 narrows
    // to exactly 0.1f, so plain equality works.
    EXPECT_EQ(**try_parse<float>(attr("d")), 0.1f);
    EXPECT_EQ(**try_parse<float>(attr("i")), 7.0f);
    // 2^63 is a power of two, so the conversion to double loses nothing, although the same
    // attribute is refused as an int64 below.
    EXPECT_EQ(**try_parse<double>(attr("huge")), 9.223372036854776e18);
    // One star only: the read succeeds but the optional is empty. Having only time samples gives
    // the same answer as not being authored at all.
    EXPECT_FALSE(*try_parse<float>(attr("sampled")));
    EXPECT_FALSE(*try_parse<float>(attr("unauthored")));
    EXPECT_EQ(**try_parse<std::string>(attr("approximation")), "convexHull");
    // The uchar array is widened to int64, so 255 stays positive.
    EXPECT_EQ(**try_parse<std::vector<std::int64_t>>(attr("small")), (std::vector<std::int64_t>{255}));
    EXPECT_EQ(**try_parse<std::vector<std::int64_t>>(attr("st")), (std::vector<std::int64_t>{0, 2, 2}));
    EXPECT_EQ(**try_parse<Vec3>(attr("v")), (Vec3{1, 2, 3}));
    EXPECT_EQ((**try_parse<QuatWxyz>(attr("q"))).wxyz, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_TRUE(**try_parse<bool>(attr("b")));

    // Lets reads of different types share one table. Each lambda captures nothing, so it converts
    // to a plain function pointer, and map reduces its result to a bool while keeping the error.
    struct Failure {
        Result<bool> (*read)(const prim::Property&);
        const char* name;
        const char* message;
    };
    // Two message forms appear. A kind that is not accepted gives "USD attribute ... expected"; an
    // accepted kind whose value does not fit gives "failed to parse" and ends with the offending
    // value.
    const Failure failures[] = {
        {[](const prim::Property& a) { return try_parse<float>(a).map([](auto) { return true; }); }, "b",
         "USD attribute /P.b expected numeric scalar, got bool"},
        {[](const prim::Property& a) { return try_parse<double>(a).map([](auto) { return true; }); }, "start",
         "USD attribute /P.start expected numeric scalar, got timecode"},
        {[](const prim::Property& a) { return try_parse<std::string>(a).map([](auto) { return true; }); }, "names",
         "USD attribute /P.names expected string or token, got string[]"},
        {[](const prim::Property& a) { return try_parse<std::vector<std::int64_t>>(a).map([](auto) { return true; }); },
         "big",
         "failed to parse USD attribute /P.big: expected integer array, got uint64[]: value 9223372036854775808 is "
         "out of i64 range"},
        {[](const prim::Property& a) { return try_parse<std::int64_t>(a).map([](auto) { return true; }); }, "huge",
         "failed to parse USD attribute /P.huge: expected integer scalar, got uint64: value 9223372036854775808 is out "
         "of i64 range"},
    };
    for (const Failure& f : failures) {
        auto r = f.read(attr(f.name));
        // Must stop the test on an unexpected success, because the next line reads the error.
        ASSERT_FALSE(r) << f.name;
        EXPECT_EQ(r.error().message, f.message);
    }
}

// NaN never reads; an infinity reads only where the schema gives it a
// meaning, with that sign; a double beyond single range is infinite once
// narrowed, and fine read as a double.
TEST(Attribute, ValuesThatAreNotFiniteAreRefusedWithTheAttributePath) {
    // Mixes infinities in attributes that accept them with ones that do not, and puts bad
    // components beside finite ones in a vector and an array.
    auto s = test::text_stage(R"(#usda 1.0
def "P" {
    float physics:mass = nan
    float physics:gravityMagnitude = inf
    float physics:lowerLimit = -inf
    float physics:upperLimit = inf
    float physics:breakForce = inf
    float limit:rotX:physics:high = inf
    point3f physics:centerOfMass = (-inf, -inf, -inf)
    float3 physics:diagonalInertia = (1, inf, 1)
    point3f[] points = [(0, 0, 0), (1, nan, 0)]
    double big = 1e39
    float physics:maxForce = -inf
}
)");
    auto attr = [&](const char* name) { return prim::property(s.stage(), "/P", name); };
    EXPECT_TRUE(std::isinf(**try_parse<float>(attr("physics:upperLimit"))));
    // Comparing with negative infinity checks the sign as well, which isinf alone would not.
    EXPECT_EQ(**try_parse<float>(attr("physics:lowerLimit")), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isinf(**try_parse<float>(attr("physics:breakForce"))));
    EXPECT_TRUE(std::isinf(**try_parse<float>(attr("limit:rotX:physics:high"))));
    EXPECT_TRUE(std::isinf((**try_parse<Vec3>(attr("physics:centerOfMass")))[0]));
    // 1e39 is above the largest float, about 3.4e38, but well inside double range. The same
    // attribute is refused as a float in the table below.
    EXPECT_EQ(**try_parse<double>(attr("big")), 1e39);
    // The upperLimit and gravityMagnitude attributes are both floats holding inf, yet only the
    // second is refused, so acceptance depends on the attribute name and not just the type. For
    // big, the message shows 1e+39, the value before narrowing.
    const std::pair<const char*, const char*> refused[] = {
        {"physics:mass", "failed to parse USD attribute /P.physics:mass: expected numeric scalar, got float: value nan is not finite"},
        {"physics:gravityMagnitude",
         "failed to parse USD attribute /P.physics:gravityMagnitude: expected numeric scalar, got float: value inf is not finite"},
        {"physics:maxForce",
         "failed to parse USD attribute /P.physics:maxForce: expected numeric scalar, got float: value -inf is not finite"},
        {"big", "failed to parse USD attribute /P.big: expected numeric scalar, got double: value 1e+39 is not finite"},
    };
    for (const auto& [name, message] : refused) {
        auto r = try_parse<float>(attr(name));
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, message);
    }
    // One infinite component is enough to refuse the whole vector, even with finite neighbours.
    auto inertia = try_parse<Vec3>(attr("physics:diagonalInertia"));
    ASSERT_FALSE(inertia);
    EXPECT_EQ(inertia.error().message, "failed to parse USD attribute /P.physics:diagonalInertia: expected 3-component "
                                       "floating-point vector, got float3: value inf is not finite");
    // The NaN sits in the second point, so every element has to be checked, not just the first.
    // The message gives the value but no index.
    auto points = try_parse<std::vector<Vec3>>(attr("points"));
    ASSERT_FALSE(points);
    EXPECT_EQ(points.error().message, "failed to parse USD attribute /P.points: expected 3-component floating-point "
                                      "vector array, got point3f[]: value nan is not finite");
}

TEST(Attribute, PropertyName) {
    // The stage holds no prims, so the name must come from the path alone.
    auto s = test::text_stage("#usda 1.0\n");
    // Colons belong to the name: the whole namespaced part after the prim path is returned.
    EXPECT_EQ(*property_name(prim::property(s.stage(), "/World/Cube", "xformOp:translate:pivot")),
              "xformOp:translate:pivot");
    // A property built on a bare prim path has no name part, which is an error rather than an
    // empty string.
    auto none = property_name(prim::Property{s.stage(), "/World"});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "attribute path has no property name: /World");
}

}  // namespace
}  // namespace korvane_usd_scene::schema::attribute
