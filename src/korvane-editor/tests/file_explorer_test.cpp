#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "korvane_editor/file_explorer.hpp"
#include "temp_dir.hpp"

namespace korvane_editor::file_explorer {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> names(const FileTree& node) {
    std::vector<std::string> out;
    if (node.children) {
        for (const FileTree& child : *node.children) out.push_back(display_name(child.path));
    }
    return out;
}

struct FileExplorerTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        for (const char* file : {"b.xml", "A.json", "notes.txt", "model.XML", "noext"}) dir.touch(file);
        dir.mkdir("sub");
        dir.mkdir(".git");
        dir.touch("sub/inner.urdf");
    }
};

TEST_F(FileExplorerTest, FiltersHideDotsAndSortFoldersFirst) {
    struct Case {
        Extensions extensions;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{"xml", "urdf", "json"}, {"sub", "A.json", "b.xml"}},
        {{}, {"sub", "A.json", "b.xml", "model.XML", "noext", "notes.txt"}},
    };
    for (const Case& c : cases) {
        auto tree = FileTree::create(dir.path(), c.extensions);
        ASSERT_TRUE(tree) << tree.error();
        EXPECT_EQ(names(*tree), c.listed);
        for (const FileTree& child : *tree->children) {
            EXPECT_TRUE(child.path.is_absolute());
            EXPECT_FALSE(child.children);
        }
    }
}

TEST_F(FileExplorerTest, RootsAndFilters) {
    FileExplorer explorer;
    EXPECT_TRUE(explorer.dirty);
    explorer.add_extension_filter("json");
    explorer.add_extension_filter("json");
    EXPECT_EQ(explorer.extensions.size(), 1u);
    ASSERT_TRUE(explorer.set_root(dir.path()));
    EXPECT_FALSE(explorer.dirty);
    EXPECT_EQ(names(explorer.tree), (std::vector<std::string>{"sub", "A.json"}));
    // A failed root change keeps the root and the tree that are shown.
    EXPECT_FALSE(explorer.set_root(""));
    EXPECT_EQ(explorer.root, dir.path());
    EXPECT_EQ(names(explorer.tree), (std::vector<std::string>{"sub", "A.json"}));
    // A path that is not a folder is an unread leaf.
    ASSERT_TRUE(explorer.set_root(dir.path() / "A.json"));
    EXPECT_FALSE(explorer.tree.children);
}

// Draws the explorer in a window covering the display, one frame per call.
struct ExplorerGui {
    testing::ImGuiContextGuard imgui;
    std::optional<fs::path> frame(FileExplorer& explorer, float x = -1.0f, float y = -1.0f, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = x < 0.0f ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(x, y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("explorer", nullptr, ImGuiWindowFlags_NoDecoration);
        std::optional<fs::path> chosen = draw_file_explorer(explorer);
        row_height = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        top = ImGui::GetStyle().WindowPadding.y;
        ImGui::End();
        ImGui::Render();
        return chosen;
    }
    // A click on row k (0 is "..").
    std::optional<fs::path> click(FileExplorer& explorer, int k) {
        const float y = top + row_height * static_cast<float>(k) + row_height * 0.4f;
        frame(explorer, 30.0f, y, true);
        return frame(explorer, 30.0f, y, false);
    }
    float row_height = 20.0f, top = 8.0f;
};

TEST_F(FileExplorerTest, ClicksFoldOpenChooseFilesAndGoUp) {
    ExplorerGui gui;
    FileExplorer explorer;
    explorer.root = dir.path();
    explorer.tree = FileTree{dir.path(), std::nullopt};
    explorer.extensions = {"xml", "urdf", "json"};
    EXPECT_FALSE(gui.frame(explorer));  // the dirty tree is read
    EXPECT_FALSE(explorer.dirty);
    // Rows: "..", the root, sub, A.json, b.xml.
    EXPECT_FALSE(gui.click(explorer, 2));
    ASSERT_TRUE((*explorer.tree.children)[0].children);
    EXPECT_EQ(names((*explorer.tree.children)[0]), (std::vector<std::string>{"inner.urdf"}));
    std::optional<fs::path> chosen = gui.click(explorer, 4);  // b.xml moved down below inner.urdf: A.json
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->filename(), "A.json");
    EXPECT_EQ(explorer.selected, chosen);
    EXPECT_FALSE(gui.click(explorer, 2));  // folds sub again
    EXPECT_FALSE((*explorer.tree.children)[0].children);
    EXPECT_FALSE(gui.click(explorer, 0));  // ".."
    EXPECT_EQ(explorer.root, dir.path().parent_path());
}

TEST_F(FileExplorerTest, AMissingRootFolderIsAFoldedFolderNotAFile) {
    ExplorerGui gui;
    FileExplorer explorer;
    explorer.extensions = {"xml"};
    // "./assets" from a folder without one: normalised, and no error at start.
    ASSERT_TRUE(explorer.set_root(dir.path() / "." / "assets" / ""));
    EXPECT_EQ(explorer.root, dir.path() / "assets");
    EXPECT_EQ(display_name(explorer.root), "assets");
    EXPECT_FALSE(explorer.tree.children);
    // Its row is a folder: a click reads nothing and chooses nothing, a double click loads nothing.
    EXPECT_FALSE(gui.click(explorer, 1));
    EXPECT_FALSE(explorer.tree.children);
    EXPECT_FALSE(gui.click(explorer, 1));
    EXPECT_FALSE(explorer.selected);
    // Made on disk, it opens on the next click.
    dir.mkdir("assets");
    dir.touch("assets/scene.xml");
    EXPECT_FALSE(gui.click(explorer, 1));
    ASSERT_TRUE(explorer.tree.children);
    EXPECT_EQ(names(explorer.tree), (std::vector<std::string>{"scene.xml"}));
}

TEST(FileExplorerRoot, GoingUpFromTheFileSystemRootStaysThere) {
    ExplorerGui gui;
    FileExplorer explorer;
    explorer.extensions = {"xml"};
    ASSERT_TRUE(explorer.set_root("/"));
    gui.frame(explorer);
    gui.click(explorer, 0);
    EXPECT_EQ(explorer.root, fs::path("/"));
    EXPECT_EQ(display_name(explorer.tree.path), "/");
}

}  // namespace
}  // namespace korvane_editor::file_explorer
