/*
 * Exercises plug-in ordering and failure in build_plugins, the exact wording of CompileError, and
 * progress sinks that are absent or that throw. The test plug-ins append their names to one list
 * reached through the global g_built, so the list's contents are the build order. BuildPluginsTest
 * aims that pointer at its own member before a test body runs, which has to happen before a Logged
 * plug-in builds. The error and progress tests need no fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context.hpp"
#include "velorin_hl/compile/options.hpp"
#include "velorin_hl/compile/progress.hpp"

namespace velorin_hl::compile {
namespace {

// Plug-ins that log their build into a shared list.
std::vector<std::string>* g_built = nullptr;

// The letter and the dependency list together make a distinct type, which is what the registry
// tells plug-ins apart by. With no Deps the pack in deps() expands to an empty list, so A and D
// can build at once.
template <char Name, class... Deps>
struct Logged final : PluginImpl<Logged<Name, Deps...>> {
    // The closing zero is needed: the string_view below and the std::string pushed in build() both
    // find their length by scanning for it.
    static constexpr char kName[] = {'P', Name, '\0'};
    static constexpr std::string_view kTypePath = kName;
    bool fail = false;
    std::vector<PluginDep> deps() const override { return {dependency<Deps>()...}; }
    velor_utils::Result<void, CompileError> build(BuildContext&) const override {
        // Returning before the push keeps a failed plug-in out of the list.
        if (fail) return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidSensor, kName));
        g_built->push_back(kName);
        return {};
    }
};

struct Cycle;
struct CycleB final : PluginImpl<CycleB> {
    static constexpr std::string_view kTypePath = "test::CycleB";
    // Declared here and defined further down, because the body names CycleA, which is not declared
    // yet.
    std::vector<PluginDep> deps() const override;
    velor_utils::Result<void, CompileError> build(BuildContext&) const override { return {}; }
};
struct CycleA final : PluginImpl<CycleA> {
    static constexpr std::string_view kTypePath = "test::CycleA";
    std::vector<PluginDep> deps() const override { return {dependency<CycleB>()}; }
    velor_utils::Result<void, CompileError> build(BuildContext&) const override { return {}; }
};
std::vector<PluginDep> CycleB::deps() const { return {dependency<CycleA>()}; }

using A = Logged<'A'>;
using B = Logged<'B', A>;
using C = Logged<'C', B, A>;
using D = Logged<'D'>;

class BuildPluginsTest : public ::testing::Test {
protected:
    // googletest creates a new fixture object per test, so the pointer is set again each time; the
    // previous test's list is gone by then.
    void SetUp() override { g_built = &built; }
    std::vector<std::string> built;
    testing::ContextFixture fixture;
};

TEST_F(BuildPluginsTest, DependenciesFirstOtherwiseRegistrationOrder) {
    PluginRegistry empty;
    EXPECT_TRUE(build_plugins(std::move(empty), fixture.context).has_value());

    PluginRegistry registry;
    registry.add<C>();
    registry.add<D>();
    registry.add<B>();
    registry.add<A>();
    EXPECT_FALSE(registry.add<A>());  // one per type
    ASSERT_TRUE(build_plugins(std::move(registry), fixture.context).has_value());
    // C was registered first but needs B and A, and B needs A, giving A, B, C. D has no
    // dependencies and could have gone first, yet it follows C because C was registered ahead of
    // it.
    EXPECT_EQ(built, (std::vector<std::string>{"PA", "PB", "PC", "PD"}));
}

TEST_F(BuildPluginsTest, MissingCyclicAndFailingDependencies) {
    PluginRegistry missing;
    missing.add<B>();
    auto error = build_plugins(std::move(missing), fixture.context);
    ASSERT_FALSE(error.has_value());
    // The message names the plug-in that is absent, not B, which asked for it.
    EXPECT_EQ(error.error().display(), "Missing required dependency: PA");

    PluginRegistry cycle;
    cycle.add<CycleA>();
    cycle.add<CycleB>();
    error = build_plugins(std::move(cycle), fixture.context);
    ASSERT_FALSE(error.has_value());
    // Both plug-ins are registered here, so nothing is absent; a cycle is reported with the same
    // text and names the one registered first.
    EXPECT_EQ(error.error().display(), "Missing required dependency: test::CycleA");

    // A failing build stops everything; nothing after it is built.
    PluginRegistry failing;
    A broken;
    broken.fail = true;
    failing.add(broken);
    // D does not depend on A, so it would show up in the list if a failure held back dependents
    // alone.
    failing.add<D>();
    error = build_plugins(std::move(failing), fixture.context);
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error().display(), "Invalid sensor configuration: PA");
    // The list is shared by the whole test, so this also shows that B was not built without its
    // dependency.
    EXPECT_TRUE(built.empty());
}

TEST(CompileErrorTest, DisplayTexts) {
    // A link without a name is shown as <unnamed>, while a quote inside a real name is escaped, as
    // the next case shows.
    EXPECT_EQ(CompileError::non_positive_mass(std::nullopt, 0.0f).display(),
              "Dynamic link \"<unnamed>\" must have positive mass, got 0");
    EXPECT_EQ(CompileError::non_positive_mass("a\"b", -0.25f).display(),
              "Dynamic link \"a\\\"b\" must have positive mass, got -0.25");
    EXPECT_EQ(CompileError::invalid_inertia("bad", 3, "arm").display(),
              "Invalid inertia for Link at link index 3 (\"arm\"): bad");
    EXPECT_EQ(CompileError::invalid_inertia("bad", 3, std::nullopt, CompileError::GeometryRef{1, "g"}).display(),
              "Invalid inertia for Geometry index 1 (\"g\") on Link at link index 3 (\"<unnamed>\"): bad");
    EXPECT_EQ(CompileError::with_text(CompileErrorKind::EmptyMesh, "x").display(),
              "Mesh has no vertices, cannot compute primitive shape: x");
}

TEST(ProgressTest, ThrowingSinkIsIgnored) {
    progress::ProgressReporter none;
    progress::send_progress(none, {"compile", 0.0f});
    std::vector<float> seen;
    progress::ProgressReporter sink = [&](const progress::CompileProgress& event) {
        // The value is stored before the throw, so two entries prove that the first exception
        // neither reached the caller nor stopped later events.
        seen.push_back(event.value);
        throw std::runtime_error("sink broke");
    };
    progress::send_progress(sink, {"compile", 0.0f});
    progress::send_progress(sink, {"compile", 1.0f});
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 1.0f}));
}

}  // namespace
}  // namespace velorin_hl::compile
