// Well-formed UTF-8 and its lossy repair, by the cases readers meet in files.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "velor_utils/utf8.hpp"

namespace {

struct Case {
    const char* name;
    std::string_view bytes;
    std::optional<std::size_t> first_invalid;
    std::string_view lossy;
};

const Case kCases[] = {
    {"ascii", "joint", std::nullopt, "joint"},
    {"empty", "", std::nullopt, ""},
    {"two_three_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", std::nullopt, "\xF4\x8F\xBF\xBF"},
    {"overlong_nul", "a\xC0\x80" "b", 1, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
    {"overlong_three_bytes", "\xE0\x80\xAF", 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"surrogate", "a\xED\xA0\x80" "b", 1, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
    {"beyond_u10ffff", "\xF4\x90\x80\x80", 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"lone_continuation", "ab\x80", 2, "ab\xEF\xBF\xBD"},
    // A truncated sequence is one maximal subpart: one replacement.
    {"truncated_at_end", "x\xE2\x82", 1, "x\xEF\xBF\xBD"},
    {"truncated_before_ascii", "\xF0\x9F" "a", 0, "\xEF\xBF\xBD" "a"},
    {"invalid_lead", "\xFF", 0, "\xEF\xBF\xBD"},
};

TEST(Utf8Test, FindsTheFirstInvalidByteAndRepairsEachMaximalSubpart) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velor_utils::utf8::first_invalid(c.bytes), c.first_invalid);
        EXPECT_EQ(velor_utils::utf8::is_valid(c.bytes), !c.first_invalid.has_value());
        EXPECT_EQ(velor_utils::utf8::to_lossy(c.bytes), c.lossy);
    }
}

TEST(Utf8Test, Latin1GivesEveryByteTheCodePointOfItsValue) {
    // ASCII as it is; 0x80 and 0xFF, alone or in a valid UTF-8 sequence (é), two bytes each.
    EXPECT_EQ(velor_utils::utf8::from_latin1(std::string("a\0\x80\xFF\xC3\xA9", 6)),
              std::string("a\0\xC2\x80\xC3\xBF\xC3\x83\xC2\xA9", 10));
    EXPECT_EQ(velor_utils::utf8::from_latin1(""), "");
}

}  // namespace
