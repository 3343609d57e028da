/*
 * Checks how the base level, the built-in directives and the environment directives combine into
 * one filter, and how a filter in use is replaced. The helpers parse directive texts into a
 * configuration, build the filter and compare its answers with a table. No environment variable is
 * set here, since the configuration is filled directly.
 */
#include "velor_log/filter/filter.hpp"

#include <gtest/gtest.h>

#include "velor_log/config.hpp"
#include "velor_log/filter/reload.hpp"

namespace velor_log::filter {
namespace {

// Each result is dereferenced without a test, so the texts passed in must be valid directives.
config::FilterConfig environment(std::initializer_list<std::string_view> directives) {
    config::FilterConfig config;
    for (std::string_view text : directives) config.directives.push_back(*parse_directive(text));
    return config;
}

Filter built(std::initializer_list<std::string_view> directives, Level base = Level::Info) {
    auto filter = build_filter(environment(directives), base);
    // gtest evaluates the streamed part only when the check fails, which is the one case where
    // error() may be read.
    EXPECT_TRUE(filter) << filter.error();
    return *filter;
}

struct Judgement {
    std::string_view target;
    Level level;
    bool passes;
};

void expect_judgements(const Filter& filter, std::initializer_list<Judgement> judgements) {
    for (const Judgement& j : judgements) {
        // The table rows share this line, so the target and level are printed to tell which row
        // failed.
        EXPECT_EQ(filter.enabled(j.level, j.target), j.passes) << j.target << " at " << level_text(j.level);
    }
}

// With no environment directives, vulkan passes only Error and glslang passes Warn and above,
// while other targets follow the base level.
TEST(BuildFilter, BaseLevelAndBuiltinTargets) {
    expect_judgements(built({}), {
                                     {"velorin_core::graph", Level::Info, true},
                                     {"velorin_core::graph", Level::Debug, false},
                                     {"vulkan", Level::Warn, false},
                                     {"vulkan", Level::Error, true},
                                     {"vulkan::loader", Level::Warn, false},  // prefix of the event target
                                     {"glslang", Level::Info, false},
                                     {"glslang", Level::Warn, true},
                                 });
    // The base does not cap a built-in directive: with base Error, glslang still passes Warn.
    expect_judgements(built({}, Level::Error), {{"velorin", Level::Warn, false}, {"glslang", Level::Warn, true}});
}

// "trace" takes the place of base Warn, so velorin passes Trace, but vulkan and glslang keep their
// own limits.
TEST(BuildFilter, EnvironmentBareLevelReplacesTheBaseButNotBuiltins) {
    expect_judgements(built({"trace"}, Level::Warn), {
                                                         {"velorin", Level::Trace, true},
                                                         {"vulkan", Level::Warn, false},
                                                         {"glslang", Level::Info, false},
                                                     });
}

// vulkan=debug replaces the built-in limit of Error, so Debug passes and Trace, one step lower,
// does not.
TEST(BuildFilter, EnvironmentBeatsBuiltinForTheSameTarget) {
    expect_judgements(built({"vulkan=debug"}), {{"vulkan", Level::Debug, true}, {"vulkan", Level::Trace, false}});
}

TEST(BuildFilter, MostSpecificTargetWins) {
    // "velorin::graph::stage" matches all three targets and the longest decides, so Info fails
    // against warn. "velorin_core" also begins with "velorin" and gets error, although it is not
    // below that module. "korvane" matches none and falls back to base Info.
    const Filter filter = built({"velorin=error", "velorin::graph=trace", "velorin::graph::stage=warn"});
    expect_judgements(filter, {
                                  {"velorin::graph::x", Level::Trace, true},
                                  {"velorin::graph::stage", Level::Info, false},
                                  {"velorin::other", Level::Warn, false},
                                  {"velorin_core", Level::Warn, false},  // plain text prefix
                                  {"korvane", Level::Info, true},
                              });
}

TEST(BuildFilter, LaterDirectiveForATargetReplacesTheEarlier) {
    // Warn tells the two apart: it would pass under debug and fails under error.
    expect_judgements(built({"velorin=debug", "velorin=error"}), {{"velorin", Level::Warn, false}});
    // Same target, another span part: both kept.
    const Filter filter = built({"velorin=debug", "velorin[step]=trace"});
    // A directive is replaced only if target and span part both agree, so two entries for velorin
    // remain.
    EXPECT_EQ(std::count_if(filter.directives().begin(), filter.directives().end(),
                            [](const Directive& d) { return d.target == "velorin"; }),
              2);
}

TEST(BuildFilter, SpanDirectivesMatchNoEventOutsideSpans) {
    // Debug lies below base Info, so only the span directive could let it pass, and this event has
    // no span.
    expect_judgements(built({"velorin[step{n=1,m=2}]=trace"}), {{"velorin", Level::Debug, false}});
}

TEST(BuildFilter, BareTargetEnablesEveryLevel) {
    expect_judgements(built({"velorin"}, Level::Error), {{"velorin::x", Level::Trace, true}});
}

// The maximum covers all directives, whatever their target. "x=trace" therefore raises it to Trace
// although other targets stay at Info. It is empty only when each directive is off, and
// rebuild_interest then disables every level.
TEST(BuildFilter, MaxLevel) {
    EXPECT_EQ(built({}).max_level(), Level::Info);
    EXPECT_EQ(built({"x=trace"}).max_level(), Level::Trace);
    EXPECT_EQ(built({"off"}).max_level(), Level::Warn);  // glslang=warn still passes
    EXPECT_EQ(built({"off", "vulkan=off", "glslang=off"}).max_level(), std::nullopt);
}

TEST(BuildFilter, BuiltinListIsCommaTerminatedAndParses) {
    EXPECT_TRUE(kBuiltinDirectives.ends_with(","));
    const Filter filter = built({});
    // The comma at the end of the list must not add an empty fourth directive.
    EXPECT_EQ(filter.directives().size(), 3u);  // base, vulkan, glslang
}

TEST(BuildFilter, InvalidBuiltinDirective) {
    // This form takes the built-in list as text, so a bad one can be tried. The error must quote
    // the failing piece, not the whole list.
    const auto filter = detail::build_filter_with({}, Level::Info, "vulkan=error,glslang=loud,");
    ASSERT_FALSE(filter);
    const auto parse_error = parse_directive("glslang=loud");
    EXPECT_EQ(filter.error(), "invalid built-in logging directive \"glslang=loud\": " + parse_error.error());
}

TEST(ReloadableFilter, ReplacesTheFilterThroughItsHandle) {
    auto [layer, handle] = ReloadableFilter::create(built({}));
    EXPECT_FALSE(layer->enabled(Level::Debug, "velorin"));
    // The layer is not touched: it must answer by the new filter, in enabled and in max_level
    // alike.
    ASSERT_TRUE(handle.reload(built({}, Level::Debug)));
    EXPECT_TRUE(layer->enabled(Level::Debug, "velorin"));
    EXPECT_EQ(layer->max_level(), Level::Debug);

    // Drops the layer while the handle lives on. The handle must not keep the filter alive, and a
    // later reload must report an error.
    layer.reset();
    const auto gone = handle.reload(built({}));
    ASSERT_FALSE(gone);
    EXPECT_FALSE(gone.error().empty());
}

}  // namespace
}  // namespace velor_log::filter
