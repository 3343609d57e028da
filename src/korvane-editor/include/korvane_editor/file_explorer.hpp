#pragma once
// A small file browser: the contents of one root directory as a tree folded
// open folder by folder, optionally restricted to chosen extensions. Folding
// drops a folder's listing, so opening it again reads the disk anew.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_utils/result.hpp"

namespace korvane_editor::file_explorer {

inline constexpr std::string_view kPanelsTarget = "korvane_editor::panels";
inline constexpr std::string_view kToggleExpandFailed = "Failed to toggle expand: {}";
inline constexpr std::string_view kNavigateBackFailed = "Failed to navigate back: {}";
inline constexpr std::string_view kRefreshFailed = "Failed to refresh file list: {}";

using Extensions = std::set<std::string>;
using IoResult = velor_utils::Result<void, std::string>;

struct FileTree {
    std::filesystem::path path;
    std::optional<std::vector<FileTree>> children;  // absent while folded or never read

    // The node read at once; fails with the error of that first reading.
    static velor_utils::Result<FileTree, std::string> create(const std::filesystem::path& path,
                                                             const Extensions& extensions);
    // Reads the directory unless already read or not a directory.
    IoResult expand(const Extensions& extensions);
};

struct FileExplorer {
    std::filesystem::path root = ".";
    FileTree tree{".", std::nullopt};
    std::optional<std::filesystem::path> selected;
    Extensions extensions;
    bool dirty = true;

    // Applies to folders read afterwards.
    void add_extension_filter(std::string_view extension) { extensions.emplace(extension); }
    // A new tree of root; on error the tree and `dirty` stay.
    IoResult refresh();
    // The path made absolute and its tree built; on error the root and tree
    // stay as they were, so what is shown and what ".." starts from agree.
    IoResult set_root(const std::filesystem::path& path);
};

// The file name as text, invalid UTF-8 replaced; the whole path when it has none.
std::string display_name(const std::filesystem::path& path);

struct FileExplorerPanel {
    // A full-width button showing a selection: framed while selected,
    // otherwise only while hovered or pressed. True when clicked;
    // `double_clicked` is set on a double click.
    static bool selectable_row(bool selected, const std::string& label, bool* double_clicked = nullptr);
    // The node and its open descendants; the path chosen this frame, if any.
    static std::optional<std::filesystem::path> show_file_tree(FileTree& node,
                                                               const std::optional<std::filesystem::path>& selected,
                                                               const Extensions& extensions);
};

// The host's frame: "..", the refresh of a dirty tree, the tree; a chosen
// folder becomes the root, a chosen file `selected`. The file chosen this
// frame, for the host to load.
std::optional<std::filesystem::path> draw_file_explorer(FileExplorer& explorer);

class FileExplorerPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "FileExplorerPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace korvane_editor::file_explorer
