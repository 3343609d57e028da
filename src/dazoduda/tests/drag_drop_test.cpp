// Files dropped on the window: scene files load, folders and other files
// go to the file explorer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dazoduda/drag_drop.hpp"
#include "dazoduda/event.hpp"
#include "dazoduda/io/kvr.hpp"
#include "korvane_editor/file_explorer.hpp"
#include "render_toolkit/input.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/asset/reader.hpp"
#include "velor_app/ecs/messages.hpp"

namespace {

using dazoduda::drag_drop::DropResolvedEvent;
using dazoduda::drag_drop::native::FileDragAndDrop;

// Runs the headless plug-in group and records what a drop leads to: load_started counts the scene
// loads begun, and resolved gathers the events meant for the explorer. The observer captures this,
// so the object must stay where it was built.
struct DropApp {
    velor_app::App app{false};
    std::vector<DropResolvedEvent> resolved;
    // Remembers how far the events have been read, so that each read adds just the new ones to
    // resolved.
    velor_app::MessageCursor<DropResolvedEvent> cursor;
    int load_started = 0;

    DropApp() {
        app.add_plugin(std::make_unique<velor_app::TimePlugin>());
        app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(
            std::make_shared<velor_app::asset::MemoryReader>(), false));
        dazoduda::plugins::MultibodyPlugins group;
        group.headless = true;
        group.add_to(app);
        app.world().add_observer<dazoduda::event::SceneLoadEvent>(
            [this](velor_app::World&, const dazoduda::event::SceneLoadEvent& e, auto) {
                // Adds the comparison's result, 1 for LoadStarted and 0 for any other stage. One
                // load thus counts once, whether or not it later succeeds.
                load_started += e.stage == dazoduda::event::SceneLoadEvent::Stage::LoadStarted;
            });
    }
    // Writes the message, runs one update and collects the answers, so a test can check the
    // outcome as soon as this returns.
    void drop(std::filesystem::path path, FileDragAndDrop::Kind kind = FileDragAndDrop::Kind::Dropped) {
        app.world().resource_mut<velor_app::Messages<FileDragAndDrop>>()->write({kind, std::move(path)});
        app.update();
        cursor.read(*app.world().resource<velor_app::Messages<DropResolvedEvent>>(),
                    [&](const DropResolvedEvent& e) { resolved.push_back(e); });
    }
};

TEST(FileDrop, SceneFilesLoadFoldersAndOtherFilesGoToTheExplorer) {
    DropApp t;
    velor_log_test::LogCapture log{std::string(dazoduda::drag_drop::kLogTarget)};
    // The extension in capitals is accepted and starts a load, while the mixed case of robot.Xml
    // below is not and goes to the explorer.
    t.drop("robot.URDF");
    EXPECT_EQ(t.load_started, 1);
    EXPECT_TRUE(t.resolved.empty());
    t.drop("robot.Xml");
    // A folder that exists on disk, as it has to be recognised as a directory to be counted under
    // dirs.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    t.drop(folder);
    // Hovering alone resolves nothing: of the four calls, two leave an event, for robot.Xml and
    // for the dropped folder.
    t.drop(folder, FileDragAndDrop::Kind::Hovered);
    EXPECT_EQ(t.load_started, 1) << "the extension test is case-sensitive; a folder is no scene";
    ASSERT_EQ(t.resolved.size(), 2u);
    EXPECT_EQ(t.resolved[0].tree_delta->root, "robot.Xml");
    EXPECT_EQ(t.resolved[0].tree_delta->files, 1u);
    EXPECT_EQ(t.resolved[0].tree_delta->dirs, 0u);
    EXPECT_EQ(t.resolved[1].tree_delta->root, folder);
    EXPECT_EQ(t.resolved[1].tree_delta->dirs, 1u);
    EXPECT_EQ(t.resolved[1].mount, "file://");
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[NativeDragDrop] Unsupported file type: \"robot.Xml\""), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "[NativeDragDrop] Resolved: mount=file://, tree_delta=Some(\"root=" + folder.string() +
                             ", files=0, dirs=1\")"),
              1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[NativeDragDrop] Loading single scene file: \"robot.URDF\""),
              1);
}

// What the window layer's drop callback writes reaches the same handling.
TEST(FileDrop, PathsFromTheWindowLayerLoadOrGoToTheExplorer) {
    DropApp t;
    const char* paths[] = {"robot.URDF", "robot.Xml"};
    // Hands over both paths in one call without the drop() helper, so the update and the reading
    // follow here by hand. One update handles both paths.
    render_toolkit::write_file_drops(t.app.world(), paths);
    t.app.update();
    t.cursor.read(*t.app.world().resource<velor_app::Messages<DropResolvedEvent>>(),
                  [&](const DropResolvedEvent& e) { t.resolved.push_back(e); });
    EXPECT_EQ(t.load_started, 1);
    ASSERT_EQ(t.resolved.size(), 1u);
    EXPECT_EQ(t.resolved[0].tree_delta->root, "robot.Xml");
}

TEST(FileDrop, ADroppedFolderOrFileBecomesTheExplorersRoot) {
    DropApp t;
    t.app.world().init_resource<korvane_editor::file_explorer::FileExplorer>();
    velor_log_test::LogCapture log{std::string(dazoduda::drag_drop::kLogTarget)};
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "dazoduda_drop_explorer";
    // One subfolder and one file make the two children expected in the tree below.
    std::filesystem::create_directories(folder / "inner");
    { std::ofstream(folder / "notes.txt") << "x"; }
    // The reference is kept across both drops, so the later checks see the resource as each drop
    // left it.
    const auto& explorer = *t.app.world().resource<korvane_editor::file_explorer::FileExplorer>();
    t.drop(folder);
    EXPECT_EQ(explorer.root, std::filesystem::absolute(folder));
    ASSERT_TRUE(explorer.tree.children);
    EXPECT_EQ(explorer.tree.children->size(), 2u);
    // The tree was already rebuilt within the update of the drop, so no refresh is left pending.
    EXPECT_FALSE(explorer.dirty);
    // A file of another type: a tree of one item without children.
    t.drop(folder / "notes.txt");
    EXPECT_EQ(explorer.root, std::filesystem::absolute(folder / "notes.txt"));
    // Accepts a missing list of children as well as an empty one.
    EXPECT_FALSE(explorer.tree.children && !explorer.tree.children->empty());
    const auto messages = log.messages();
    // The message shows the path as it was dropped, while the explorer's root is the absolute
    // form.
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "[NativeDragDrop] FileExplorer switched to: \"" + folder.string() + "\""),
              1);
    // A failed ASSERT above returns before this line and leaves the folder behind; the next run
    // copes, since creating the directories and writing the file both accept existing ones.
    std::filesystem::remove_all(folder);
}

// With no_file_drop set, neither the plug-in nor its message queue exists. DropApp has no way to
// set the switch, so the app is built here.
TEST(FileDrop, TheSwitchLeavesTheDropOut) {
    velor_app::App app{false};
    dazoduda::plugins::MultibodyPlugins group;
    group.headless = true;
    group.no_file_drop = true;
    group.add_to(app);
    EXPECT_FALSE(app.has_plugin("dazoduda::drag_drop::native::NativeDragDropPlugin"));
    EXPECT_FALSE(app.world().has_resource<velor_app::Messages<FileDragAndDrop>>());
}

}  // namespace
