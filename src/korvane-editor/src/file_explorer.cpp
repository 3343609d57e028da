/*
 * Reads folders into a tree one level at a time and draws it as clickable rows. A FileTree node
 * without children is folded; expand() fills them from disk, and folding drops them so that the
 * next unfolding reads the disk again. draw_file_explorer climbs on "..", refreshes a dirty tree,
 * draws the rows and then acts on the choice: a double-clicked folder becomes the new root, a
 * clicked file is stored as selected and returned. New trees are built before they replace old
 * ones, so a failed read leaves the root and tree as they were.
 */
#include "korvane_editor/file_explorer.hpp"

#include <imgui.h>

#include <algorithm>
#include <system_error>

#include "korvane_editor/icons.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/utf8.hpp"

namespace korvane_editor::file_explorer {

namespace fs = std::filesystem;

namespace {

std::string error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string lenient(const fs::path& path) { return velor_utils::utf8::to_lossy(path.native()); }

velor_utils::Result<fs::path, std::string> make_absolute(const fs::path& path) {
    if (path.empty()) return velor_utils::error(std::string("cannot make an empty path absolute"));
    std::error_code error;
    fs::path out = fs::absolute(path, error);
    if (error) return velor_utils::error(error_text(error));
    // "/work/./assets" names the folder "assets", not ".".
    out = out.lexically_normal();
    // Normalising keeps a trailing separator, which leaves the filename empty: "/work/assets/"
    // becomes "/work/assets" here. "/" has no relative part and stays as it is.
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
    return out;
}

// A folder the root names but the disk lacks is still a folder: folded, and
// a click on it says why it cannot be read.
bool shown_as_folder(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return fs::is_directory(status) || status.type() == fs::file_type::not_found;
}

}  // namespace

std::string display_name(const fs::path& path) {
    // A root such as "/" has no filename, so the whole path is shown instead.
    const fs::path name = path.filename();
    return lenient(name.empty() ? path : name);
}

velor_utils::Result<FileTree, std::string> FileTree::create(const fs::path& path, const Extensions& extensions) {
    FileTree node{path, std::nullopt};
    std::error_code error;
    if (!fs::exists(path, error) && !error) return node;  // a missing folder stays folded
    // One level is read, so subfolders come back folded. A plain file gets no children, since
    // expand() returns success for it without reading.
    if (IoResult read = node.expand(extensions); !read) return velor_utils::error(read.error());
    return node;
}

IoResult FileTree::expand(const Extensions& extensions) {
    std::error_code error;
    // Children already loaded are kept, so an unfolded folder does not pick up disk changes until
    // it is folded and unfolded or its tree is rebuilt.
    if (children || !shown_as_folder(path)) return {};
    fs::directory_iterator it(path, error);
    if (error) return velor_utils::error(error_text(error));
    struct Listed {
        bool is_file;
        std::string name;
        FileTree node;
    };
    std::vector<Listed> listed;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::directory_entry& entry = *it;
        std::error_code entry_error;
        fs::path absolute = fs::absolute(entry.path(), entry_error);
        if (entry_error) continue;
        const std::string name = lenient(absolute.filename());
        if (name.starts_with('.')) continue;
        const bool directory = entry.is_directory(entry_error);
        if (entry_error) continue;
        if (!directory && !extensions.empty()) {
            const size_t dot = name.rfind('.');
            // The part after the last dot is compared without the dot: "a.tar.gz" is looked up as
            // "gz". With a filter set, files with no dot are dropped; folders skip this test.
            if (dot == std::string::npos || !extensions.contains(name.substr(dot + 1))) continue;
        }
        listed.push_back({!directory, name, FileTree{std::move(absolute), std::nullopt}});
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        // false sorts before true, so folders come first and files second, both by name in byte
        // order: "Zed" precedes "apple".
        return std::tie(a.is_file, a.name) < std::tie(b.is_file, b.name);
    });
    std::vector<FileTree> nodes;
    nodes.reserve(listed.size());
    for (Listed& item : listed) nodes.push_back(std::move(item.node));
    children = std::move(nodes);
    return {};
}

// dirty is cleared on success alone, so a failed refresh is tried again at the next draw.
IoResult FileExplorer::refresh() {
    auto built = FileTree::create(root, extensions);
    if (!built) return velor_utils::error(built.error());
    tree = std::move(*built);
    dirty = false;
    return {};
}

IoResult FileExplorer::set_root(const fs::path& path) {
    auto absolute = make_absolute(path);
    if (!absolute) return velor_utils::error(absolute.error());
    auto built = FileTree::create(*absolute, extensions);
    if (!built) return velor_utils::error(built.error());
    root = std::move(*absolute);
    tree = std::move(*built);
    dirty = false;
    return {};
}

bool FileExplorerPanel::selectable_row(bool selected, const std::string& label, bool* double_clicked) {
    const std::string text = icons::drawable_text(label);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The row is at least as wide as its text, so a long name extends past the visible width
    // instead of being cut.
    const float width = std::max(ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize(text.c_str()).x);
    const float height = std::max(ImGui::GetFrameHeight(), ImGui::GetTextLineHeight() + style.FramePadding.y * 2.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? style.Colors[ImGuiCol_Header] : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, selected ? style.Colors[ImGuiCol_Border] : ImVec4(0, 0, 0, 0));
    const bool clicked = ImGui::Button(text.c_str(), ImVec2(width, height));
    // Must come right after the button, as IsItemHovered refers to the last item. The button fires
    // on release but a double click is reported at the second press, so the two usually come in
    // different frames.
    if (double_clicked != nullptr) {
        *double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    }
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    return clicked;
}

std::optional<fs::path> FileExplorerPanel::show_file_tree(FileTree& node, const std::optional<fs::path>& selected,
                                                         const Extensions& extensions) {
    const bool selected_here = selected && *selected == node.path;
    const std::string name = display_name(node.path);
    std::optional<fs::path> result;
    std::error_code error;
    // The path keeps rows apart for ImGui when entries in different folders share a name.
    ImGui::PushID(node.path.c_str());
    if (shown_as_folder(node.path)) {
        const std::string text =
            std::string(node.children ? "\xE2\x9E\x96" : "\xE2\x9E\x95") + " \xF0\x9F\x93\x82 " + name;
        bool double_clicked = false;
        // A click toggles the folder. children is tested again below, so a fresh unfolding shows
        // its rows in this frame and a folding hides them at once.
        if (selectable_row(selected_here, text, &double_clicked)) {
            if (!node.children) {
                if (IoResult read = node.expand(extensions); !read) {
                    velor_log::error(kPanelsTarget, fmt::runtime(kToggleExpandFailed), read.error());
                }
            } else {
                node.children.reset();
            }
        }
        // shown_as_folder also accepts a missing folder, which must not be returned as a choice.
        if (double_clicked && fs::is_directory(node.path, error)) result = node.path;
    } else {
        if (selectable_row(selected_here, "\xF0\x9F\x93\x84 " + name)) result = node.path;
    }
    if (node.children) {
        ImGui::PushID("child_indent");
        ImGui::Indent();
        for (FileTree& child : *node.children) {
            if (std::optional<fs::path> chosen = show_file_tree(child, selected, extensions)) {
                // Leaving early must undo the indent and both pushed IDs, the child_indent one and
                // this node's, or later widgets would inherit them.
                ImGui::Unindent();
                ImGui::PopID();
                ImGui::PopID();
                return chosen;
            }
        }
        ImGui::Unindent();
        ImGui::PopID();
    }
    ImGui::PopID();
    return result;
}

std::optional<fs::path> draw_file_explorer(FileExplorer& explorer) {
    if (FileExplorerPanel::selectable_row(false, "..")) {
        fs::path parent = explorer.root.parent_path();
        // A relative root of one part, such as "assets", has an empty parent, so the root stays
        // where it is.
        if (parent.empty()) parent = explorer.root;
        auto built = FileTree::create(parent, explorer.extensions);
        if (!built) {
            velor_log::error(kPanelsTarget, fmt::runtime(kNavigateBackFailed), built.error());
            return std::nullopt;
        }
        explorer.root = std::move(parent);
        explorer.tree = std::move(*built);
        explorer.dirty = false;
    }
    if (explorer.dirty) {
        if (IoResult refreshed = explorer.refresh(); !refreshed) {
            velor_log::error(kPanelsTarget, fmt::runtime(kRefreshFailed), refreshed.error());
            return std::nullopt;
        }
    }
    std::optional<fs::path> chosen = FileExplorerPanel::show_file_tree(explorer.tree, explorer.selected,
                                                                       explorer.extensions);
    if (!chosen || chosen->empty()) return std::nullopt;
    std::error_code error;
    if (fs::is_directory(*chosen, error)) {
        // A folder that cannot be read keeps the old root and tree, so the
        // tree shown and the root ".." climbs from agree.
        if (IoResult switched = explorer.set_root(*chosen); !switched) {
            velor_log::error(kPanelsTarget, fmt::runtime(kRefreshFailed), switched.error());
        }
        return std::nullopt;
    }
    // The rows are already drawn, so the highlight moves to this file in the next frame.
    explorer.selected = *chosen;
    return chosen;
}

void FileExplorerPlugin::build(velor_app::App& app) { app.world().init_resource<FileExplorer>(); }

}  // namespace korvane_editor::file_explorer
