#pragma once
// A compact text of a tile tree for comparing layouts: panes by a label of
// the test's choosing, containers by kind with their children; tab groups
// mark their active child with '*'.

#include <string>
#include <variant>

#include "korvane_editor/workspace/tiles.hpp"

namespace korvane_editor::testing {

using PaneLabel = std::string (*)(const workspace::ViewInstance&);

inline std::string tree_shape(const workspace::Tiles& tiles, workspace::TileId id, PaneLabel label) {
    const workspace::Tile* tile = tiles.get(id);
    if (tile == nullptr) return "?";
    if (const auto* pane = std::get_if<workspace::ViewInstance>(tile)) return label(*pane);
    const workspace::Container& c = std::get<workspace::Container>(*tile);
    std::string out(workspace::container_kind_name(c.kind));
    out += "[";
    for (size_t i = 0; i < c.children.size(); ++i) {
        if (i) out += ",";
        if (c.active == c.children[i]) out += "*";
        out += tree_shape(tiles, c.children[i], label);
    }
    return out + "]";
}

inline std::string tree_shape(const workspace::Tree& tree, PaneLabel label) {
    return tree.root ? tree_shape(tree.tiles, *tree.root, label) : "none";
}

}  // namespace korvane_editor::testing
