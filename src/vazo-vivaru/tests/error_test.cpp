/*
 * Checks the exact text of each error kind and the number parsing behind attribute values. Lists
 * are split at white space and each item is read as a number, so a bad item surfaces as a
 * validation error that names it. Single numbers are tested apart, since their grammar is stricter
 * about blanks than that of the lists.
 */
#include "vazo_vivaru/error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vazo_vivaru/utils.hpp"

namespace vazo_vivaru {
namespace {

using error::ParseError;

TEST(ParseErrorTest, DisplaysEachKind) {
    struct Case {
        ParseError error;
        const char* text;
    };
    // The I/O error is given as path, cause and context but shown with the context first.
    const Case cases[] = {
        {ParseError::io({"/m/b.xml", "No such file or directory", "read_to_buf failed"}),
         "I/O error: read_to_buf failed: /m/b.xml: No such file or directory"},
        {{error::kind::DeserializeXml{"bad"}}, "Deserialize XML error: bad"},
        {{error::kind::ParseArray{}}, "Parse array failed"},
        {{error::kind::ParseFromString{}}, "Parse from string failed"},
        {{error::kind::MissingAttribute{"mesh"}}, "Missing Attribute: `mesh`"},
        {{error::kind::InvalidParentTag{"joint", "frame"}}, "Invalid Parent Tag `joint` for `frame`"},
        {{error::kind::MissingParentTag{}}, "Missing Parent Tag"},
        {{error::kind::MultipleOrientation{}}, "multiple orientation definition"},
        {ParseError::validation("invalid class c"), "invalid class c"},
        {{error::kind::InvalidAttributeValue{"geom", "type", "cube"}},
         "Invalid attribute value: `geom`.`type` = `cube`"},
        {ParseError::parse("geom@size: x at line: 3"), "geom@size: x at line: 3"},
        {ParseError::invalid_path("/m/a.stl", "not found"), "Invalid path `/m/a.stl`: not found"},
        {ParseError::cycle_include({"Cycle include detected:\n/a.xml\n -> /a.xml"}),
         "Cycle include detected:\n/a.xml\n -> /a.xml"},
        {ParseError::other("Path has no parent: "), "Path has no parent: "},
        {ParseError::parse_array("at line: 3 in: /m/a.xml"), "Parse array failed at line: 3 in: /m/a.xml"},
    };
    for (const Case& c : cases) EXPECT_EQ(error::display(c.error), c.text);
    // Index 10 is the "geom@size" row, so a row inserted above it would shift this check to
    // another error.
    EXPECT_EQ(common_compiler::error::display(error::to_load_error(cases[10].error)), "geom@size: x at line: 3");
}

TEST(ParseVecTest, SplitsAtAnyWhiteSpaceAndReadsEveryItem) {
    // Leading, trailing and repeated blanks produce no empty items, and 1e3 reads as 1000.
    auto floats = utils::parse_vec<float>("  1  2\n3\t1e3 ");
    ASSERT_TRUE(floats);
    EXPECT_EQ(*floats, (std::vector<float>{1, 2, 3, 1000}));
    // Text of nothing but blanks is a valid empty list, not an error.
    auto blank = utils::parse_vec<float>(" \n ");
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->empty());
    auto indices = utils::parse_vec<uint32_t>("+1 2 3");
    ASSERT_TRUE(indices);
    EXPECT_EQ(*indices, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(ParseVecTest, NamesTheFirstBadItemAndWhy) {
    struct Case {
        bool unsigned_items;
        const char* text;
        const char* message;
    };
    // Reading stops at the first bad item, so "1 x 3 y" reports x and never y. A comma does not
    // separate, which makes "1,5" one bad item. 4294967296 is one more than a uint32_t can hold
    // and gets its own message, distinct from that for a bad digit.
    const Case cases[] = {
        {false, "1 x 3 y", "faild to parse vec from:x invalid float literal"},
        {false, "1,5", "faild to parse vec from:1,5 invalid float literal"},
        {true, "1 -2 3", "faild to parse vec from:-2 invalid digit found in string"},
        {true, "4294967296", "faild to parse vec from:4294967296 number too large to fit in target type"},
        {true, "+", "faild to parse vec from:+ invalid digit found in string"},
    };
    for (const Case& c : cases) {
        // The error is taken without a check first, so each row must be one that fails.
        auto error =
            c.unsigned_items ? utils::parse_vec<uint32_t>(c.text).error() : utils::parse_vec<float>(c.text).error();
        EXPECT_TRUE(error.is<error::kind::Validation>()) << c.text;
        EXPECT_EQ(error::display(error), c.message);
    }
}

TEST(ParseNumberTest, FollowsTheMjcfGrammar) {
    EXPECT_EQ(utils::parse_number<float>("1e3"), 1000.0f);
    EXPECT_EQ(utils::parse_number<float>(".5"), 0.5f);
    EXPECT_EQ(utils::parse_number<float>("5."), 5.0f);
    EXPECT_EQ(utils::parse_number<float>("+2.5"), 2.5f);
    EXPECT_EQ(utils::parse_number<float>("-INF"), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(*utils::parse_number<float>("NaN")));
    // Values too large for a float become infinity with their sign kept, and values too small
    // become zero. Neither is refused.
    EXPECT_EQ(utils::parse_number<float>("1e39"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(utils::parse_number<float>("-1e400"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(utils::parse_number<float>("1e-60"), 0.0f);
    // The whole text must form one number: a bare sign, an exponent without digits, a hexadecimal
    // prefix or a leading blank fails. The list parser accepts " 1" only because it splits at
    // blanks first.
    for (const char* bad : {"0x10", "1,5", "", "+", "-", "nan(1)", "1e", "+-1", " 1"}) {
        EXPECT_FALSE(utils::parse_number<float>(bad)) << bad;
    }
    // Leading zeros are allowed and the digits are still read as decimal.
    EXPECT_EQ(utils::parse_number<uint8_t>("007"), 7);
    EXPECT_EQ(utils::parse_number<uint8_t>("+7"), 7);
    // One past the largest uint8_t, 255, is refused and does not wrap to 0.
    EXPECT_FALSE(utils::parse_number<uint8_t>("256"));
    EXPECT_FALSE(utils::parse_number<uint32_t>("-1"));
    // Unsigned types refuse any minus sign, even where the value would be zero.
    EXPECT_FALSE(utils::parse_number<uint64_t>("-0"));
    EXPECT_EQ(utils::parse_number<int32_t>("-1"), -1);
    EXPECT_FALSE(utils::parse_number<int32_t>("1.5"));
}

}  // namespace
}  // namespace vazo_vivaru
