// Controls: ids from 0 shared by buttons and toggles, a toggle's initial
// state in the client's table before any sync, the Scenes view's inspector
// controls in creation order (an id sent again keeps its place), and none
// without the editor's controls (headless).
#include <gtest/gtest.h>

#include "korvane_editor/inspector.hpp"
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
    queue.commands[0]->apply(headless);  // no inspector controls: dropped
    EXPECT_FALSE(headless.has_resource<korvane_editor::inspector::InspectorControls>());

    ServiceWorld windowed;
    windowed.init_resource<korvane_editor::inspector::InspectorControls>();
    for (auto& command : queue.commands) command->apply(windowed);
    GuiCommand(UIControl{Button{"A again"}, 0}).apply(windowed);
    const auto* list = windowed.resource<korvane_editor::inspector::InspectorControls>()->find(kScenesView);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3u);
    using Shown = korvane_editor::inspector::UIType;
    EXPECT_EQ(std::get<Shown::Button>((*list)[0].ui_type.value).label, "A again");
    EXPECT_EQ(std::get<Shown::Toggle>((*list)[1].ui_type.value).label, "B");
    EXPECT_TRUE(std::get<Shown::Toggle>((*list)[1].ui_type.value).value);
    EXPECT_EQ((*list)[2].id, 2u);
}

}  // namespace
}  // namespace velor_render::gui
