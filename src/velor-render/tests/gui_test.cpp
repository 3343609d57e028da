// Controls: ids from 0 shared by buttons and toggles, a toggle's initial
// state in the client's table before any sync, the service's list in
// creation order (an id sent again keeps its place), and no list headless.
#include <gtest/gtest.h>

#include "velor_render/gui.hpp"

namespace velor_render::gui {
namespace {

TEST(GuiControls, NumberingStatesAndTheServiceList) {
    command::CommandQueue queue;
    CtrlIdState ids;
    input::Input input;
    UiOperator adding(queue, ids, input);
    EXPECT_EQ(adding.add(Button{"A"}), 0u);
    EXPECT_EQ(adding.add(Toggle{"B", true}), 1u);
    EXPECT_EQ(adding.add(Button{"C"}), 2u);
    EXPECT_EQ(input.control_state, (std::unordered_map<uint64_t, bool>{{1, true}}));
    ASSERT_EQ(queue.commands.size(), 3u);

    ServiceWorld headless;
    queue.commands[0]->apply(headless);  // no controls resource: dropped
    EXPECT_EQ(headless.resource<ScenesControls>(), nullptr);

    ServiceWorld windowed;
    windowed.insert_if_absent(ScenesControls{});
    for (auto& command : queue.commands) command->apply(windowed);
    GuiCommand(UIControl{Button{"A again"}, 0}).apply(windowed);
    const auto& list = windowed.required<ScenesControls>().controls;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::get<Button>(list[0].ui_type).label, "A again");
    EXPECT_EQ(std::get<Toggle>(list[1].ui_type).label, "B");
    EXPECT_EQ(list[2].id, 2u);
}

}  // namespace
}  // namespace velor_render::gui
