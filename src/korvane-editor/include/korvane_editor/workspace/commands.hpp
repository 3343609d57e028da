#pragma once
// What changes the workspace after start-up: queued commands, where a shown
// view goes, and the selection of views by title.

#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "korvane_editor/view/view.hpp"
#include "korvane_editor/workspace/tiles.hpp"

namespace korvane_editor::workspace {

struct ViewPlacement {
    struct CurrentTabs {};
    struct TabsContaining {
        view::ViewId view;
    };
    struct SiblingOf {
        view::ViewId view;
    };
    struct AutoSibling {};
    std::variant<CurrentTabs, TabsContaining, SiblingOf, AutoSibling> value;

    // "CurrentTabs", "TabsContaining(..)", "SiblingOf(..)", "AutoSibling".
    std::string debug() const;
};

// Views selected by title: any include expression (or none given) and no
// exclude expression, each searched anywhere in the title.
struct ViewTitleSelection {
    std::vector<std::regex> exclude;
    std::optional<std::vector<std::regex>> include;

    // Exactly this title: "^(?:" + the escaped title + ")$".
    static ViewTitleSelection exact(std::string_view title);
    bool selects(const std::string& title) const;
};

// The title with every ECMAScript meta character escaped.
std::string escape_regex(std::string_view text);

enum class TitleAction : uint8_t { Hide = 0, Reveal = 1, Close = 2 };

struct ViewerCommand {
    struct Show {
        view::ViewerLayout layout;
    };
    struct ShowAt {
        ViewPlacement placement;
        view::ViewerLayout layout;
    };
    struct AddToTabs {
        TileId tabs;
        view::ViewerLayout layout;
    };
    struct SetVisibility {
        view::ViewId view;
        bool visible;
    };
    struct Close {
        view::ViewId view;
    };
    struct Titles {
        ViewTitleSelection selection;
        TitleAction action;
    };
    std::variant<Show, ShowAt, AddToTabs, SetVisibility, Close, Titles> value;
};

// Commands queued by any system during the frame (resource); main_gui moves
// them into the workspace.
struct ViewerCommands {
    std::vector<ViewerCommand> commands;

    // Queues ShowAt and answers true only for a View leaf.
    bool show_at(const view::ViewerLayout& layout, ViewPlacement placement);
    void hide_views(ViewTitleSelection selection);
    void reveal_views(ViewTitleSelection selection);
    void push(ViewerCommand command) { commands.push_back(std::move(command)); }
};

}  // namespace korvane_editor::workspace
