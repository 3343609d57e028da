#include "velor_utils/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velor_utils::format {
namespace {

struct FloatCase {
    float value;
    const char* display;
    const char* debug;
};

TEST(Format, FloatFormsTable) {
    const float inf = std::numeric_limits<float>::infinity();
    const FloatCase cases[] = {
        {1.0f, "1", "1.0"},
        {0.5f, "0.5", "0.5"},
        {-2.25f, "-2.25", "-2.25"},
        {0.0f, "0", "0.0"},
        {-0.0f, "-0", "-0.0"},
        {1.01f, "1.01", "1.01"},
        {0.1f, "0.1", "0.1"},
        {0.002f, "0.002", "0.002"},
        {0.0001f, "0.0001", "0.0001"},
        {1e-5f, "0.00001", "1e-5"},
        {1e-7f, "0.0000001", "1e-7"},
        {123456.0f, "123456", "123456.0"},
        {1e15f, "1000000000000000", "1000000000000000.0"},
        {1e16f, "10000000000000000", "1e16"},
        {3.4028235e38f, "340282350000000000000000000000000000000", "3.4028235e38"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
        {std::nanf(""), "NaN", "NaN"},
        {16777216.0f, "16777216", "16777216.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display(c.value), c.display) << c.display;
        EXPECT_EQ(debug(c.value), c.debug) << c.debug;
    }
}

TEST(Format, ShortestRoundTripForFloat32NotDouble) {
    // 0.1f is 0.100000001490116... as a double; the float32 form is "0.1".
    EXPECT_EQ(display(0.1f), "0.1");
    EXPECT_EQ(display(0.1), "0.1");
    EXPECT_EQ(display(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(Format, ListsOptionalsAndQuotedStrings) {
    const std::vector<float> values = {0.0f, 0.0f, 1.01f};
    EXPECT_EQ(debug(std::span<const float>(values)), "[0.0, 0.0, 1.01]");
    EXPECT_EQ(debug(std::span<const float>()), "[]");
    EXPECT_EQ(debug(std::optional<float>(1.0f)), "Some(1.0)");
    EXPECT_EQ(debug(std::optional<float>()), "None");
    EXPECT_EQ(quoted("plain"), "\"plain\"");
    EXPECT_EQ(quoted("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\\te\"");
    EXPECT_EQ(quoted(std::string_view("\x01", 1)), "\"\\u{1}\"");
    // Valid UTF-8 stays; the bytes of invalid sequences are escaped one by one.
    EXPECT_EQ(quoted("Gr\xc3\xbc\xc3\x9f"), "\"Gr\xc3\xbc\xc3\x9f\"");
    EXPECT_EQ(quoted("Rend\xffr"), "\"Rend\\xffr\"");
    EXPECT_EQ(quoted("\xd3PECS"), "\"\\xd3PECS\"");
    EXPECT_EQ(quoted("a\xe2\x82"), "\"a\\xe2\\x82\"");  // cut inside a character
    // Characters a message would not show: a C1 control, a combining accent,
    // a zero-width space and a byte-order mark; a letter with its accent stays.
    EXPECT_EQ(quoted("1\xc2\x85"), "\"1\\u{85}\"");
    EXPECT_EQ(quoted("a\xcc\x81" "b"), "\"a\\u{301}b\"");
    EXPECT_EQ(quoted("\xe2\x80\x8b\xef\xbb\xbf" "2"), "\"\\u{200b}\\u{feff}2\"");
    EXPECT_EQ(quoted("\xc3\xa1"), "\"\xc3\xa1\"");
    EXPECT_EQ(debug_name(std::optional<std::string>("a\"b")), "Some(\"a\\\"b\")");
    EXPECT_EQ(debug_name(std::nullopt), "None");
}

}  // namespace
}  // namespace velor_utils::format
