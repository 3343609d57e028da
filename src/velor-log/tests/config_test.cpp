#include "velor_log/config.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velor_log::config {
namespace {

using filter::Directive;
using filter::LevelFilter;

constexpr const char* kVariable = "VELORIN_LOG";

struct EnvironmentCase {
    const char* value;  // null: unset
    std::vector<Directive> expected;
    bool reports;  // one standard-error line
};

TEST(FilterConfig, FromEnvironment) {
    const EnvironmentCase cases[] = {
        {nullptr, {}, false},
        {"", {}, false},
        {"velorin=debug", {{"velorin", std::nullopt, LevelFilter::Debug}}, false},
        // An empty piece between two directives is skipped.
        {"a=debug,,b=error", {{"a", std::nullopt, LevelFilter::Debug}, {"b", std::nullopt, LevelFilter::Error}}, false},
        // A trailing comma leaves the one directive.
        {"a=debug,", {{"a", std::nullopt, LevelFilter::Debug}}, false},
        {",a=debug", {{"a", std::nullopt, LevelFilter::Debug}}, false},
        // A field list with commas is one directive.
        {"warn,velorin[step{world=1,n=2}]=trace,b",
         {{"", std::nullopt, LevelFilter::Warn},
          {"velorin", "step{world=1,n=2}", LevelFilter::Trace},
          {"b", std::nullopt, LevelFilter::Trace}},
         false},
        // A bad trailing piece drops every directive, also those read before it.
        {"a=debug,b=loud", {}, true},
        // A bad inner piece is retried with the rest and so fails at the end.
        {"a=loud,b=debug", {}, true},
        {"a=debug,velorin[step{n=1", {}, true},
        // Not valid UTF-8: as if unset.
        {"a=debug\xff", {}, false},
    };
    for (const EnvironmentCase& c : cases) {
        if (c.value == nullptr) {
            unsetenv(kVariable);
        } else {
            setenv(kVariable, c.value, 1);
        }
        testing::internal::CaptureStderr();
        const FilterConfig config = FilterConfig::from_environment();
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string shown = c.value ? c.value : "<unset>";
        EXPECT_EQ(config.directives, c.expected) << shown;
        if (c.reports) {
            EXPECT_TRUE(printed.starts_with("velor-log ignored invalid VELORIN_LOG directives: ")) << printed;
            EXPECT_TRUE(printed.ends_with("\n")) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        } else {
            EXPECT_EQ(printed, "") << shown;
        }
    }
    unsetenv(kVariable);
}

TEST(FilterConfig, ReportsTheParseErrorOfTheWholeRest) {
    setenv(kVariable, "a=debug,b=loud", 1);
    testing::internal::CaptureStderr();
    (void)FilterConfig::from_environment();
    const std::string printed = testing::internal::GetCapturedStderr();
    const auto error = filter::parse_directive("b=loud");
    ASSERT_FALSE(error);
    EXPECT_EQ(printed, "velor-log ignored invalid VELORIN_LOG directives: " + error.error() + "\n");
    unsetenv(kVariable);
}

}  // namespace
}  // namespace velor_log::config
