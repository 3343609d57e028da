#pragma once
// What the user selected, shared by the scene tree, the viewport's picking
// and the Selection view: at most one entry after a selection; deselections
// remove matching entries.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velor_app/ecs/entity.hpp"

namespace dazoduda::ui::selection_info {

struct SelectionEntry {
    enum class Kind : uint8_t { Mesh = 0, Geom = 1, Link = 2 };
    Kind kind = Kind::Geom;
    uint64_t index = 0;        // geometry index (Mesh, Geom) or link index (Link)
    velor_app::Entity entity;  // the picked render entity (Mesh only)

    static SelectionEntry mesh(uint64_t geometry, velor_app::Entity entity) { return {Kind::Mesh, geometry, entity}; }
    static SelectionEntry geom(uint64_t geometry) { return {Kind::Geom, geometry, {}}; }
    static SelectionEntry link(uint64_t link) { return {Kind::Link, link, {}}; }
    bool operator==(const SelectionEntry&) const = default;
};

// "Mesh", "Geom" or "Link".
std::string_view kind_name(SelectionEntry::Kind kind);

struct SelectionState {
    std::vector<SelectionEntry> entries;

    void select(SelectionEntry entry) { entries.assign(1, entry); }
    // Removes every Mesh or Geom entry of that geometry, keeping the others' order.
    void deselect_geometry(uint64_t geometry);
    void deselect_link(uint64_t link);
};

}  // namespace dazoduda::ui::selection_info
