/*
 * Checks the path helpers against literal inputs and expected spellings, mostly as tables of cases
 * run in a loop. Results are compared through native(), so the exact text counts; comparing
 * fs::path values would treat "a//b" and "a/b" as equal. Expectations for relative inputs are
 * built from the current directory of the process, which therefore must not change between the
 * call and the comparison. Results that can fail are tested with ASSERT first, which ends the test
 * before a missing value is read.
 */
#include "velor_utils/path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velor_utils::path {
namespace {

namespace fs = std::filesystem;

// The operator only joins text, so dots and a trailing slash in the argument survive into the
// expected string. An absolute argument would replace the current directory instead of following
// it.
std::string cwd_join(const std::string& relative) { return (fs::current_path() / relative).native(); }

struct PathCase {
    const char* input;
    const char* expected;
};

// A ".." removes the name before it; with none left it is kept in a relative path and dropped at
// the root. In "a/../../b" the first ".." cancels "a" and the second stays, giving "../b". A path
// that cancels out entirely becomes empty, not ".".
TEST(NormalizePath, CancelsLexically) {
    const PathCase cases[] = {
        {"a/./b/../c", "a/c"},
        {"../../x", "../../x"},
        {"a/..", ""},
        {".", ""},
        {"/../a", "/a"},
        {"a//b/", "a/b"},
        {"/", "/"},
        {"a/../../b", "../b"},
        {"./a/b/..", "a"},
        {"/a/b/../../..", "/"},
        {"../a/../..", "../.."},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(normalize_path(c.input).native(), c.expected) << c.input;
    }
}

struct DiffCase {
    const char* path;
    const char* base;
    const char* expected;
};

// Both sides are normalized before their common prefix is dropped: "/a/./b/../c" and "/a//d/"
// become "/a/c" and "/a/d", hence "../c". Equal paths give "." here, whereas two equal relative
// paths give an empty result from relative_from.
TEST(DiffAbsolutePaths, LeadsFromBaseToPath) {
    const DiffCase cases[] = {
        {"/a/b/c", "/a", "b/c"},       {"/a", "/a/b/c", "../.."},         {"/a/b", "/a/b", "."},
        {"/x/y", "/a/b", "../../x/y"}, {"/a/./b/../c", "/a//d/", "../c"}, {"/", "/a", ".."},
        {"/ab", "/a", "../ab"},  // components compare whole, not as text prefixes
    };
    for (const DiffCase& c : cases) {
        EXPECT_EQ(diff_absolute_paths(c.path, c.base).native(), c.expected) << c.path << " from " << c.base;
    }
}

// Backslashes count as separators on either side, so "a\\b\\c" from "a" gives "b/c" with forward
// slashes.
TEST(RelativeFrom, BothRelativeRelateLexically) {
    const DiffCase cases[] = {
        {"a/b", "a", "b"},       {"a", "a/b", ".."},       {"a", "a", ""},        {"a\\b\\c", "a", "b/c"},
        {"a/b", "a\\c", "../b"}, {"../x", "../y", "../x"}, {"x/./y/..", "x", ""}, {"a/b", "./a", "b"},
    };
    for (const DiffCase& c : cases) {
        auto relative = relative_from(c.path, c.base);
        ASSERT_TRUE(relative.has_value()) << c.path << " from " << c.base;
        EXPECT_EQ(relative->native(), c.expected) << c.path << " from " << c.base;
    }
}

TEST(RelativeFrom, UnreachableRelativeBaseGivesTheAbsolutePath) {
    // No relative path leads out of "../y" without knowing the names above it.
    auto relative = relative_from("x", "../y");
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(relative->native(), cwd_join("x"));
}

TEST(RelativeFrom, MixedAbsoluteAndRelative) {
    auto both_absolute = relative_from("/a/b/c", "/a/d");
    ASSERT_TRUE(both_absolute.has_value());
    EXPECT_EQ(both_absolute->native(), "../b/c");

    auto absolute_path = relative_from("/a/./b", "rel/base");
    ASSERT_TRUE(absolute_path.has_value());
    EXPECT_EQ(absolute_path->native(), "/a/./b");  // unchanged, not even cleaned

    // With only the base absolute, the base does not shape the result: the path is placed under
    // the current directory, and here its "." is removed.
    auto relative_path = relative_from("m/./n", "/base");
    ASSERT_TRUE(relative_path.has_value());
    EXPECT_EQ(relative_path->native(), cwd_join("m/n"));
}

TEST(RelativeFrom, InvalidUtf8IsReplacedBeforeComparing) {
    // The two bytes differ but both are invalid, so both read as U+FFFD.
    auto relative = relative_from("d/\xFF/f", "d/\xFE");
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(relative->native(), "f");
    // A truncated sequence is one replacement; valid multi-byte names survive.
    auto mixed = relative_from("\xC3\xA9t\xE2\x82/x", "\xC3\xA9t\xEF\xBF\xBD");
    // The bytes E2 82 begin a three-byte sequence that lacks its last byte, so they become one
    // U+FFFD, which the base spells out as EF BF BD. The first components then match and only "x"
    // is left.
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->native(), "x");
}

// Keeping ".." matters when the name before it is a symbolic link, since cancelling the pair could
// then lead elsewhere. Exactly two leading slashes stay, three shrink to one, and a trailing slash
// is kept.
TEST(ToAbsolute, CleansSeparatorsAndDotsButKeepsParents) {
    const PathCase cases[] = {
        {"/a//./b/../c/", "/a/b/../c/"},
        {"//a/b", "//a/b"},
        {"///a", "/a"},
        {"/", "/"},
    };
    for (const PathCase& c : cases) {
        // The call rewrites its argument in place, so each case needs its own modifiable path.
        fs::path path = c.input;
        ASSERT_TRUE(to_absolute(path).has_value()) << c.input;
        EXPECT_EQ(path.native(), c.expected) << c.input;
    }
    fs::path relative = "./x//y/../z/";
    ASSERT_TRUE(to_absolute(relative).has_value());
    EXPECT_EQ(relative.native(), cwd_join("x/y/../z/"));
}

TEST(ToAbsolute, EmptyPathFailsAndStaysEmpty) {
    fs::path path;
    auto result = to_absolute(path);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().path.empty());
    EXPECT_EQ(result.error().e, "cannot make an empty path absolute");
    EXPECT_EQ(result.error().desc, "Failed to absolute");
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(display(result.error()), "Failed to absolute: : cannot make an empty path absolute");
    EXPECT_EQ(debug(result.error()),
              R"(PathError { path: "", e: "cannot make an empty path absolute", desc: "Failed to absolute" })");
}

// A trailing slash or "." is not a component of its own, so "a/b/" gives "a", where
// std::filesystem's parent_path would give "a/b".
TEST(ParentPath, DropsTheLastComponent) {
    const PathCase cases[] = {
        {"/a/b", "/a"}, {"/a", "/"}, {"a/b/", "a"}, {"a", ""}, {"a/./b", "a"}, {"./a", "."}, {"a/b/.", "a"},
    };
    for (const PathCase& c : cases) {
        auto parent = parent_path(c.input);
        ASSERT_TRUE(parent.has_value()) << c.input;
        EXPECT_EQ(parent->native(), c.expected) << c.input;
    }
}

// These two are errors, unlike a single relative name such as "a", whose parent is present but
// empty.
TEST(ParentPath, RootAndEmptyPathHaveNone) {
    auto root = parent_path("/");
    ASSERT_FALSE(root.has_value());
    EXPECT_EQ(root.error(), "Path has no parent: /");
    auto empty = parent_path("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "Path has no parent: ");
}

}  // namespace
}  // namespace velor_utils::path
