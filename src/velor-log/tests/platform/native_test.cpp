/*
 * Checks the NO_COLOR rule and the lines written to standard error. written_lines sends two events
 * through a pipeline of its own, so the process-wide dispatcher is not involved. The tests must
 * set NO_COLOR before they call it, because the output layer reads the variable when it is built.
 */
#include "velor_log/platform/native.hpp"

#include <array>
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "velor_log/config.hpp"

namespace velor_log::platform::native {
namespace {

TEST(Colour, OnlyANonEmptyNoColorTurnsItOff) {
    const struct {
        const char* value;
        bool colour;
    } cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"false", false}, {"\xff", true}};
    // The byte "\xff" is not valid UTF-8 and must count as unset, so colour stays on.
    for (const auto& c : cases) {
        if (c.value == nullptr) {
            unsetenv("NO_COLOR");
        } else {
            setenv("NO_COLOR", c.value, 1);
        }
        EXPECT_EQ(colour_from_environment(), c.colour) << (c.value ? c.value : "<unset>");
    }
    unsetenv("NO_COLOR");
}

// Writes one accepted and one rejected event through a pipeline of its own.
std::string written_lines() {
    // The empty configuration keeps directives from the caller's environment out. With base Info,
    // the Warn event passes and the Debug event does not.
    auto filter = filter::build_filter(config::FilterConfig{}, Level::Info);
    const Pipeline pipeline = with_output(Pipeline(filter::ReloadableFilter::create(std::move(*filter)).first));
    const std::array fields{field("count", 3), field("label", "x")};
    testing::internal::CaptureStderr();
    pipeline.event(Event{Level::Warn, "velorin::graph", "velorin::graph", "stage skipped", fields, "velorin::graph",
                         "graph.cpp", 7});
    pipeline.event(Event{Level::Debug, "velorin::graph", "velorin::graph", "rejected", {}, "velorin::graph", {}, 0});
    return testing::internal::GetCapturedStderr();
}

TEST(Output, OneLinePerAcceptedEvent) {
    setenv("NO_COLOR", "1", 1);
    const std::string line = written_lines();
    unsetenv("NO_COLOR");
    // Of the two spaces before WARN, one is from the pattern and one from the padding to five
    // characters.
    const std::regex expected(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  WARN velorin::graph: stage skipped count = 3 label = "x"\n)");
    // The match covers the whole text, so a second line for the rejected event would fail it.
    EXPECT_TRUE(std::regex_match(line, expected)) << line;
}

TEST(Output, EmptyNoColorKeepsColour) {
    setenv("NO_COLOR", "", 1);
    const std::string line = written_lines();
    unsetenv("NO_COLOR");
    // Captured output is not a terminal, yet the escape sequence must be there.
    EXPECT_NE(line.find("\x1b["), std::string::npos) << line;
    EXPECT_NE(line.find("WARN"), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

}  // namespace
}  // namespace velor_log::platform::native
