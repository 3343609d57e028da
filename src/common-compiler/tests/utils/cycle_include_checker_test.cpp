/*
 * Checks the include stack that detects a file including itself, directly or through others.
 * `enter` pushes a path and yields a guard that pops it on destruction, so the stack mirrors the
 * guards alive in each scope. The paths are plain text and need no files on disk.
 */
#include "common_compiler/utils/cycle_include_checker.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace common_compiler::utils {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(CycleIncludeCheckerTest, ReportsTheChainFromTheEarlierEntry) {
    CycleIncludeChecker checker;
    // Each result is kept in a named variable because a discarded one would pop its entry at once.
    auto root = checker.enter("/t/root.xml");
    auto a = checker.enter("/t/a.xml");
    // Stored as "/t/b.xml": paths are normalised before they are compared, so different spellings
    // of one file still match.
    auto b = checker.enter("/t/sub/../b.xml");
    ASSERT_TRUE(root && a && b);

    // The chain starts at the earlier "/t/a.xml", leaving out the root, which is not part of the
    // cycle.
    auto again = checker.enter("/t/./a.xml");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "Cycle include detected:\n/t/a.xml\n -> /t/b.xml\n -> /t/a.xml");
    // A refused entry leaves the stack as it was.
    EXPECT_EQ(checker.stack(), (Paths{"/t/root.xml", "/t/a.xml", "/t/b.xml"}));
}

TEST(CycleIncludeCheckerTest, SelfIncludeIsACycle) {
    CycleIncludeChecker checker;
    auto first = checker.enter("/t/a.xml");
    ASSERT_TRUE(first);
    auto second = checker.enter("/t//a.xml");
    ASSERT_FALSE(second);
    EXPECT_EQ(error::display(second.error()), "Cycle include detected:\n/t/a.xml\n -> /t/a.xml");
}

TEST(CycleIncludeCheckerTest, GuardsPopTheirEntrySoSiblingsMayRepeatAFile) {
    CycleIncludeChecker checker;
    auto root = checker.enter("/t/root.xml");
    ASSERT_TRUE(root);
    {
        auto shared = checker.enter("/t/shared.xml");
        ASSERT_TRUE(shared);
    }
    {
        auto shared = checker.enter("/t/shared.xml");
        ASSERT_TRUE(shared);
        // Moving a guard hands over the one pop.
        std::optional<IncludeGuard> moved(std::move(*shared));
        // Still root and shared: the move itself pops nothing. Were the moved-from guard to pop as
        // well, root would be gone by the check after this block.
        EXPECT_EQ(checker.stack().size(), 2u);
    }
    EXPECT_EQ(checker.stack(), (Paths{"/t/root.xml"}));
}

TEST(CycleIncludeCheckerTest, EnterUnlessHeldPushesOnlyANewPath) {
    struct Case {
        std::optional<std::filesystem::path> path;
        bool held;
        Paths while_guarded;
    };
    const Case cases[] = {
        {std::nullopt, false, {"/t/root.xml"}},
        {"/t/root.xml", true, {"/t/root.xml"}},
        {"/t/a.xml", false, {"/t/root.xml", "/t/a.xml"}},
    };
    // Root stays entered through the whole loop, so each row starts from the same one-entry stack.
    CycleIncludeChecker checker;
    auto root = checker.enter("/t/root.xml");
    ASSERT_TRUE(root);
    for (const Case& c : cases) {
        {
            // A missing path or a held one still yields a valid guard, but one with nothing to
            // pop.
            auto guard = checker.enter_unless_held(c.path, c.held);
            ASSERT_TRUE(guard);
            EXPECT_EQ(checker.stack(), c.while_guarded);
        }
        // Fails if a guard that pushed nothing removed root anyway.
        EXPECT_EQ(checker.stack(), (Paths{"/t/root.xml"}));
    }
    // A path that is not held is checked as enter checks it.
    auto again = checker.enter_unless_held(std::filesystem::path("/t/root.xml"), false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "Cycle include detected:\n/t/root.xml\n -> /t/root.xml");
}

TEST(CycleIncludeCheckerTest, DifferentNamesThatShareAPrefixAreNotACycle) {
    CycleIncludeChecker checker;
    auto a = checker.enter("/t/a.xml");
    // Contains "/t/a.xml" as a leading part, so a comparison by string prefix would wrongly report
    // a cycle.
    auto longer = checker.enter("/t/a.xml/b");
    // A relative path stays distinct from the absolute one with the same ending.
    auto relative = checker.enter("t/a.xml");
    EXPECT_TRUE(a && longer && relative);
}

}  // namespace
}  // namespace common_compiler::utils
