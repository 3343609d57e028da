/*
 * Checks parse_directive against accepted forms, rejected text and the wording of one error. The
 * accepted cases compare the whole Directive, which holds a target, an optional span part and a
 * level. The rejected cases only require some error text.
 */
#include "velor_log/filter/directive.hpp"

#include <gtest/gtest.h>

namespace velor_log::filter {
namespace {

struct ParseCase {
    std::string_view text;
    Directive expected;
};

// A lone level name, in upper or lower case, gives an empty target; other lone text is a target at
// Trace. Thus "WARN" sets a level for everything, while "velorin_core" opens one target fully.
// Spaces around a directive are dropped.
TEST(Directive, ParsesEveryForm) {
    const ParseCase cases[] = {
        {"info", {"", std::nullopt, LevelFilter::Info}},
        {"WARN", {"", std::nullopt, LevelFilter::Warn}},
        {"Off", {"", std::nullopt, LevelFilter::Off}},
        {"velorin_core", {"velorin_core", std::nullopt, LevelFilter::Trace}},
        {"velorin_core::graph=debug", {"velorin_core::graph", std::nullopt, LevelFilter::Debug}},
        {"vel-or.log=ERROR", {"vel-or.log", std::nullopt, LevelFilter::Error}},
        {" glslang=warn ", {"glslang", std::nullopt, LevelFilter::Warn}},
        {"velorin[step]=trace", {"velorin", "step", LevelFilter::Trace}},
        {"velorin[step{world=1,n=2}]=debug", {"velorin", "step{world=1,n=2}", LevelFilter::Debug}},
        {"[{n=2}]=info", {"", "{n=2}", LevelFilter::Info}},
        {"velorin[step]", {"velorin", "step", LevelFilter::Trace}},
    };
    for (const ParseCase& c : cases) {
        const auto parsed = parse_directive(c.text);
        // Must stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(Directive, RejectsMalformedText) {
    const std::string_view cases[] = {
        "",                    // nothing
        "velorin=loud",        // not a level name
        "velorin=",            // no level
        "=info",               // no target
        "velorin[step{n=1",    // unclosed field list: the rest of the list follows a comma
        "velorin[step",        // unclosed span part
        "velorin[step]x",      // text after the span part
        "velo rin=info",       // space inside the target
        "velorin=info=debug",  // two levels
    };
    for (std::string_view text : cases) {
        const auto parsed = parse_directive(text);
        EXPECT_FALSE(parsed) << '"' << text << "\" parsed";
        // error() may be read only if parsing failed, and the check above lets the loop go on when
        // it did not.
        if (!parsed) {
            EXPECT_FALSE(parsed.error().empty());
        }
    }
}

TEST(Directive, LevelErrorNamesTheLevel) {
    const auto parsed = parse_directive("velorin=loud");
    ASSERT_FALSE(parsed);
    // Looks for the level with its quotes, so a message that merely repeats the whole directive
    // does not pass.
    EXPECT_NE(parsed.error().find("\"loud\""), std::string::npos) << parsed.error();
}

}  // namespace
}  // namespace velor_log::filter
