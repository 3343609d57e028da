/*
 * Tests the building blocks of views without drawing a frame: id allocation, text forms, the
 * component set of a declaration, new leaves, the default tab title and margin rounding. Ids come
 * from a counter shared by the whole process, so the tests compare ids with each other, and the
 * one that needs exact values runs in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "korvane_editor/view/view.hpp"
#include "korvane_editor/viewport/viewport.hpp"

namespace korvane_editor::view {
namespace {

TEST(ViewId, FirstAllocationOfAProcessIsOneThenTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose counter is untouched
    // The child reports through its exit code, since a failed expectation inside it would not
    // reach the parent's results.
    EXPECT_EXIT(
        {
            const uint64_t first = ViewId::next().value();
            const uint64_t second = ViewId::next().value();
            std::exit(first == 1 && second == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ViewId, ThreadsAllocatingAtOnceGetDistinctIds) {
    std::vector<uint64_t> a(1000), b(1000);
    std::thread t1([&] {
        for (auto& v : a) v = ViewId::next().value();
    });
    std::thread t2([&] {
        for (auto& v : b) v = ViewId::next().value();
    });
    // Both threads must end before the vectors are read. A duplicate id would shrink the set below
    // 2000, and 0 must not be handed out.
    t1.join();
    t2.join();
    std::set<uint64_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_EQ(all.count(0), 0u);
}

TEST(ViewId, TextAndDebugForms) {
    const ViewId id = ViewId::from_raw(42);
    EXPECT_EQ(id.text(), "42");
    EXPECT_EQ(id.debug(), "ViewId(42)");
    EXPECT_EQ(ViewIdentity::borrowed("builtin::log").debug(), "ViewIdentity(\"builtin::log\")");
}

TEST(ViewComponents, SecondInsertOfATypeReplacesTheFirst) {
    ViewComponents components;
    components.insert(ViewVisibility{false});
    components.insert(ViewVisibility{true});
    // Components are kept by type: one entry remains and it holds the later value.
    ASSERT_EQ(components.size(), 1u);
    EXPECT_TRUE(components.get<ViewVisibility>()->visible);
}

TEST(ViewType, TwoNewLeavesShareTitleAndIdentityButNotTheId) {
    const ViewerLayout a = new_view<viewport::Viewport>();
    const ViewerLayout b = new_view<viewport::Viewport>();
    ASSERT_NE(a.declaration(), nullptr);
    EXPECT_NE(a.declaration()->id, b.declaration()->id);
    EXPECT_EQ(a.declaration()->title, "Viewport");
    EXPECT_EQ(a.declaration()->identity, b.declaration()->identity);
    EXPECT_TRUE(a.declaration()->identity.is_borrowed());
    EXPECT_FALSE(a.options.arrange_free_camera_viewport);
}

TEST(ViewType, DefaultTabTitleIsTheBaseTitle) {
    // Overrides just what this test needs to make View concrete, so tab_title() is the inherited
    // one.
    struct Plain final : View {
        void on_register(velor_app::App&) override {}
        void draw(const Rect&, ViewDrawContext&) override {}
    } plain;
    velor_app::World world;
    EXPECT_EQ(plain.tab_title("Log #2", world.spawn(), world), "Log #2");
}

TEST(ViewFrame, PanelMarginRoundsHalvesAwayAndClamps) {
    // Rounding to even would turn 8.5 into 8 rather than 9. The last two cases are cut to the
    // range of a signed 8-bit integer, -128 to 127.
    const std::pair<float, int> cases[] = {{8.0f, 8}, {8.5f, 9}, {-8.5f, -9}, {-300.0f, -128}, {300.0f, 127}};
    for (const auto& [margin, expected] : cases) EXPECT_EQ(frame_margin(margin), expected) << margin;
}

}  // namespace
}  // namespace korvane_editor::view
