/*
 * Draws a docked tile tree with ImGui each frame and turns input on tabs, panes, menus and
 * separators into changes to the tree, the world and a shared state object. draw_tree drives it:
 * it prunes and lays out the tree, then walks the resulting rectangles and hands panes, tab groups
 * and linear containers to the matching drawing code. Panes reach their entities through
 * state_.entities, and markers on those entities carry hover and input ownership between pane and
 * tab. Adding or hiding panels is queued in state_.pending, while closing a tab, dropping one or
 * moving a separator edits the tree at once.
 */
#include "korvane_editor/workspace/tile_behavior.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/debug_options.hpp"
#include "korvane_editor/icons.hpp"
#include "korvane_editor/required_resource.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "velor_log/log.hpp"

namespace korvane_editor::workspace {

using velor_app::Entity;

namespace {

ImU32 color(style::Color32 c) { return style::to_imgui_u32(c); }

// Draws at the current ImGui cursor, so the caller has to position it first. TextUnformatted
// prints the text literally, which matters because ids and identities may contain a percent sign.
void error_label(const style::EditorStyle& s, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, style::to_imgui(s.error_fg));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

// Empty for a container tile as well as for a pane without a live entity, so callers need one test
// for both cases.
std::optional<Entity> EditorTileBehavior::view_entity(const Tiles& tiles, TileId tile) const {
    const ViewInstance* pane = tiles.pane(tile);
    return pane ? state_.live_entity(pane->id, world_) : std::nullopt;
}

// True when the tile's entity holds the input owner marker; tab_ui gives such a tab the selection
// colours.
bool EditorTileBehavior::has_marker(const Tiles& tiles, TileId tile) const {
    const std::optional<Entity> entity = view_entity(tiles, tile);
    return entity && world_.has<view::ViewInputOwner>(*entity);
}

// Two sources count as hover: the pointer on the tab itself, recorded by on_tab_response, or the
// pointer inside the pane, recorded by pane_ui as a marker on the entity. Pointing at a pane
// therefore highlights its tab too.
bool EditorTileBehavior::is_hovered(const Tiles& tiles, TileId tile) const {
    if (state_.hovered_tab == tile) return true;
    const std::optional<Entity> entity = view_entity(tiles, tile);
    return entity && world_.has<view::ViewHovered>(*entity);
}

// Keeps input ownership exclusive: the marker is taken from every present holder before the new
// one gets it. A dead entity returns before that loop, so a failed claim leaves the current owner
// in place.
void EditorTileBehavior::claim_input_owner(Entity entity) {
    if (!world_.alive(entity)) return;
    for (Entity owner : world_.with<view::ViewInputOwner>()) world_.remove<view::ViewInputOwner>(owner);
    world_.insert(entity, view::ViewInputOwner{});
    repaint_requested_ = true;
}

// Runs once per laid-out pane. It refreshes the tile mapping and the entity's markers first and
// draws the view afterwards, so the view sees hover and ownership for the current frame.
void EditorTileBehavior::pane_ui(TileId tile, const ViewInstance& pane, const Rect& rect) {
    // Written before the early returns, so a pane that ends up showing an error is still mapped to
    // its tile.
    state_.view_tiles[pane.id] = tile;
    ImGui::SetCursorScreenPos(ImVec2(rect.min_x, rect.min_y));
    // The map has three cases: no key, a key with an empty optional, and a key with an entity. The
    // first two both mean there is nothing to draw yet.
    auto entry = state_.entities.find(pane.id);
    if (entry == state_.entities.end() || !entry->second) {
        // fmt::runtime moves the format check from compile time to run time, so a changed message
        // that asks for more than this one argument throws here instead of failing to build.
        error_label(style_, fmt::format(fmt::runtime(kNotMaterialized), pane.id.text()));
        return;
    }
    const Entity entity = *entry->second;
    if (!world_.alive(entity)) {
        // Clears only the stale handle and leaves the tile alone. The next draw_tree call runs
        // retain_pane, which finds the empty entry and has the pane dropped.
        entry->second.reset();
        return;
    }
    if (!world_.has<view::ViewActive>(entity)) world_.insert(entity, view::ViewActive{});
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // A plain test of the mouse position against the pane's rectangle, independent of which ImGui
    // item is hovered.
    const bool hovered = rect.contains(mouse.x, mouse.y);
    // The marker changes only when the pointer enters or leaves, so a resting pointer does not
    // request a repaint every frame.
    if (hovered && !world_.has<view::ViewHovered>(entity)) {
        world_.insert(entity, view::ViewHovered{});
        repaint_requested_ = true;
    } else if (!hovered && world_.has<view::ViewHovered>(entity)) {
        world_.remove<view::ViewHovered>(entity);
        repaint_requested_ = true;
    }
    if (hovered) {
        // A press of any mouse button claims input, not just the left one. One claim is enough,
        // hence the break when several buttons go down in the same frame.
        for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
            if (ImGui::IsMouseClicked(button)) {
                claim_input_owner(entity);
                break;
            }
        }
    }
    if (!world_.has_resource<view::ViewRegistry>()) {
        error_label(style_, std::string(kRegistryUnavailable));
    } else {
        view::LentResource<view::ViewRegistry> registry(world_);
        // The shared_ptr keeps the view object alive for the whole draw_raw call, even if the
        // registry were to let go of it meanwhile.
        if (std::shared_ptr<view::View> view = registry.get()->find(pane.identity.text())) {
            view::ViewDrawContext context{pane.identity, pane.id, entity, window_, world_, dragging_};
            // Scopes the view's widget ids by tile, so two panes showing the same view do not
            // share ImGui state.
            ImGui::PushID(static_cast<int>(tile));
            view->draw_raw(rect, context);
            ImGui::PopID();
        } else {
            error_label(style_, fmt::format(fmt::runtime(view::kIdentityNotRegistered), pane.identity.text()));
        }
    }
    const EditorDebugOptions* debug = world_.resource<EditorDebugOptions>();
    if (debug != nullptr && debug->debug_view_ids) {
        const auto mapped = state_.view_tiles.find(pane.id);
        // For tile 12 mapped to itself the label ends in "actual TileId: 12 · mapped TileId:
        // Some(12)". The two numbers differ if another tile has since claimed the same view id,
        // and None means the mapping was erased during the draw.
        const std::string label = fmt::format(
            "ViewId: {} · actual TileId: {} · mapped TileId: {}", pane.id.text(), tile,
            mapped == state_.view_tiles.end() ? std::string("None") : fmt::format("Some({})", mapped->second));
        ImDrawList* painter = ImGui::GetForegroundDrawList();
        ImFont* font = style::installed_monospace_font();
        if (font == nullptr) font = ImGui::GetFont();
        constexpr float kLabelSize = 12.0f;
        const ImVec2 text = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0.0f, label.c_str());
        const ImVec2 box(rect.min_x + 4.0f, rect.min_y + 4.0f);
        // The foreground list covers the whole display, so this clip is what keeps a long label
        // from spilling over neighbouring panes.
        painter->PushClipRect(ImVec2(rect.min_x, rect.min_y), ImVec2(rect.max_x, rect.max_y), true);
        // The box leaves 4 pixels at each side and 2 above and below the text: a label measuring
        // 100 by 12 gets a box of 108 by 16.
        painter->AddRectFilled(box, ImVec2(box.x + text.x + 8.0f, box.y + text.y + 4.0f), IM_COL32(0, 0, 0, 255));
        painter->AddText(font, kLabelSize, ImVec2(box.x + 4.0f, box.y + 2.0f), IM_COL32(255, 255, 0, 255),
                         label.c_str());
        painter->PopClipRect();
    }
}

// Falls back step by step: a fixed text for an unknown tile, the kind name for a container, then
// the view's own title. The title stored in the pane is used while the entity entry is empty or
// the registry cannot resolve the identity.
std::string EditorTileBehavior::tab_title(const Tiles& tiles, TileId tile) {
    const Tile* found = tiles.get(tile);
    if (found == nullptr) return std::string(kMissingTile);
    if (const Container* c = std::get_if<Container>(found)) return std::string(container_kind_name(c->kind));
    // std::get throws on a mismatch, so this relies on a tile being either a Container or a
    // ViewInstance. A third alternative would need its own branch above.
    const ViewInstance& pane = std::get<ViewInstance>(*found);
    const view::ViewRegistry* registry = world_.resource<view::ViewRegistry>();
    auto entity = state_.entities.find(pane.id);
    if (registry != nullptr && entity != state_.entities.end() && entity->second) {
        if (std::shared_ptr<view::View> view = registry->find(pane.identity.text())) {
            return view->tab_title(pane.title, *entity->second, world_);
        }
    }
    return pane.title;
}

// Containers have no close button, and neither does the last viewport, so the workspace keeps one.
bool EditorTileBehavior::is_tab_closable(const Tiles& tiles, TileId tile) const {
    return tiles.pane(tile) != nullptr && !is_last_viewport(tiles, state_.entities, world_, tile);
}

// Releases what belongs to the pane but leaves the tile in the tree; on true the caller must
// remove it. Returning false means nothing was changed.
bool EditorTileBehavior::on_tab_close(Tiles& tiles, TileId tile) {
    // Repeats the test from is_tab_closable, so the last viewport also survives a call that did
    // not ask first.
    if (is_last_viewport(tiles, state_.entities, world_, tile)) return false;
    const ViewInstance* pane = tiles.pane(tile);
    if (pane == nullptr) return false;
    // The exchange empties the map entry before the despawn, so no later lookup through
    // state_.entities can reach the old entity. The key itself stays.
    const std::optional<Entity> entity = std::exchange(state_.entities[pane->id], std::nullopt);
    // A failed despawn is only logged. The tab still closes, since its entity is already gone.
    if (entity && !world_.despawn(*entity)) {
        velor_log::warn(kLogTarget, "entity {} does not exist and cannot be despawned", view::entity_text(*entity));
    }
    state_.view_tiles.erase(pane->id);
    state_.titles.release(pane->title, pane->id);
    return true;
}

// Predicate for the tree's gc: true keeps the pane. For a pane without a live entity it also
// clears the entry, the tile mapping and the title, the same bookkeeping on_tab_close does, so
// both ways of losing a pane must stay in step.
bool EditorTileBehavior::retain_pane(const ViewInstance& pane) {
    auto entry = state_.entities.find(pane.id);
    if (entry != state_.entities.end() && entry->second && world_.alive(*entry->second)) return true;
    if (entry != state_.entities.end()) entry->second.reset();
    state_.view_tiles.erase(pane.id);
    state_.titles.release(pane.title, pane.id);
    return false;
}

// Called for each drawn tab every frame, hovered or not, because the tab that loses the pointer
// has to clear its own entry.
void EditorTileBehavior::on_tab_response(const Tiles& tiles, TileId tile, const TabResponse& response) {
    if (response.hovered && state_.hovered_tab != tile) {
        state_.hovered_tab = tile;
        repaint_requested_ = true;
    } else if (!response.hovered && state_.hovered_tab == tile) {
        state_.hovered_tab.reset();
        repaint_requested_ = true;
    }
    if (response.primary_clicked) {
        if (const ViewInstance* pane = tiles.pane(tile)) {
            if (const std::optional<Entity> entity = state_.live_entity(pane->id, world_)) claim_input_owner(*entity);
            // Set even when the pane has no live entity; only the input claim above depends on
            // one.
            state_.current_view = pane->id;
        }
    }
}

// Submits and paints one tab at x, fills in the response and returns the width, which draw_tree
// adds to x to place the next tab. It may remove the tile from the tree, so callers must check
// that the tile still exists before using it.
float EditorTileBehavior::tab_ui(Tree& tree, TileId tile, bool active, float x, const Rect& bar,
                                 TabResponse& response) {
    Tiles& tiles = tree.tiles;
    // The same converted string is measured and painted, so the width matches what appears on
    // screen.
    const std::string title = icons::drawable_text(tab_title(tiles, tile));
    style::note_text(world_, title);
    const bool closable = is_tab_closable(tiles, tile);
    const float pad = style_.tab_title_padding;
    const ImVec2 text_size = ImGui::CalcTextSize(title.c_str());
    // With padding 8, text 50 wide, spacing 4 and a close button of 16, the tab is 16 + 50 + 4 +
    // 16 = 86 wide; without the button it is 66.
    const float width = 2.0f * pad + text_size.x + (closable ? style_.tab_close_spacing + kCloseButtonSize : 0.0f);
    const Rect rect{x, bar.min_y, x + width, bar.max_y};
    ImGui::PushID(static_cast<int>(tile));
    ImGui::SetCursorScreenPos(ImVec2(rect.min_x, rect.min_y));
    ImGui::InvisibleButton("tab", ImVec2(width, rect.height()),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
    // Without this the tab's button, which covers the full width, would keep the hover and the
    // close button submitted later could not be clicked.
    ImGui::SetItemAllowOverlap();  // the close button lies on top
    response.hovered = ImGui::IsItemHovered();
    response.primary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    response.middle_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Middle);
    // Testing tree.dragged makes the start fire once per drag, though the button stays active and
    // the mouse keeps moving in later frames.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !tree.dragged) {
        response.drag_started = true;
    }
    if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const bool dragged = tree.dragged == tile;
    bool close_clicked = false;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // A dragged tab is not painted here, as draw_tree shows it at the pointer, but its button and
    // width remain, so the other tabs do not shift.
    if (!dragged && ImGui::IsItemVisible()) {
        const bool owner = has_marker(tiles, tile);
        const bool hovered = is_hovered(tiles, tile);
        // Input owner wins over hover, and hover over the active tab. An active tab that is also
        // the owner thus gets the selection fill.
        const style::Color32 fill = owner     ? style_.selection_bg
                                    : hovered ? style_.bg_hovered
                                    : active  ? style_.panel_fill
                                              : style_.window_fill;
        painter->AddRectFilled(ImVec2(rect.min_x, rect.min_y), ImVec2(rect.max_x, rect.max_y), color(fill));
        const style::Color32 text = owner               ? style_.selection_stroke
                                    : active || hovered ? style_.text_hovered
                                                        : style_.text_noninteractive;
        const Rect inner{rect.min_x + pad, rect.min_y + pad, rect.max_x - pad, rect.max_y - pad};
        const float text_y = (rect.min_y + rect.max_y - text_size.y) * 0.5f;
        painter->AddText(ImVec2(inner.min_x, text_y), color(text), title.c_str());
        if (closable) {
            const float cy = (rect.min_y + rect.max_y) * 0.5f;
            // Right-aligned inside the padding. For the 86 wide tab starting at 0 the box spans 62
            // to 78, while the text ends at 58, which leaves the spacing of 4.
            const ImVec2 box_min(inner.max_x - kCloseButtonSize, cy - kCloseButtonSize * 0.5f);
            ImGui::SetCursorScreenPos(box_min);
            ImGui::InvisibleButton("tab_close_btn", ImVec2(kCloseButtonSize, kCloseButtonSize));
            close_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
            const bool pressed = ImGui::IsItemActive();
            const bool close_hovered = ImGui::IsItemHovered();
            if (close_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
            const style::Color32 stroke = pressed         ? style_.text_active
                                          : close_hovered ? style_.text_hovered
                                                          : style_.text_inactive;
            const float w = pressed ? 1.5f : 1.0f;
            const ImVec2 a(box_min.x + 2.0f, box_min.y + 2.0f);
            const ImVec2 b(box_min.x + kCloseButtonSize - 2.0f, box_min.y + kCloseButtonSize - 2.0f);
            painter->AddLine(a, b, color(stroke), w);
            painter->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, a.y), color(stroke), w);
        }
    }
    ImGui::PopID();
    // on_tab_close has to run before the removal, because it looks the pane up through its tile
    // id. A middle click closes too, but only where the close button would be allowed.
    if (closable && (close_clicked || response.middle_clicked) && on_tab_close(tiles, tile)) {
        tiles.remove_recursively(tile);
        repaint_requested_ = true;
    }
    on_tab_response(tiles, tile, response);
    return width;
}

// Draws the menu button as a square at the right end of the bar: a bar from 0 to 400 with height
// 24 puts it at 376.
void EditorTileBehavior::top_bar_right_ui(const Tiles& tiles, TileId tabs, const Rect& bar) {
    const std::optional<PaneMenuToolbar> toolbar = pane_menu_toolbar(tiles, tabs);
    const float size = bar.height();
    const ImVec2 min(bar.max_x - size, bar.min_y);
    ImGui::PushID("pane_menu");
    ImGui::PushID(static_cast<int>(tabs));
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton("button", ImVec2(size, size));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) ImGui::OpenPopup("menu");
    const bool open = ImGui::IsPopupOpen("menu");
    // The item queries still refer to the invisible button, as no other item has been submitted
    // since. A new widget placed before this line would change what they report.
    const style::Color32 glyph = open || ImGui::IsItemActive() ? style_.text_active
                                 : ImGui::IsItemHovered()      ? style_.text_hovered
                                                               : style_.text_inactive;
    const char* dots = "...";
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(style_.pane_menu_glyph_size, FLT_MAX, 0.0f, dots);
    ImGui::GetWindowDrawList()->AddText(font, style_.pane_menu_glyph_size,
                                        ImVec2(min.x + (size - extent.x) * 0.5f, min.y + (size - extent.y) * 0.5f),
                                        color(glyph), dots);
    if (ImGui::BeginPopup("menu")) {
        // Without a toolbar the panel list is the menu itself. With one, the toolbar switch comes
        // first and the list moves into a submenu.
        if (!toolbar) {
            add_panel_ui(tiles, tabs);
        } else {
            ImGui::PushID("viewport_toolbar_visibility");
            ImGui::PushID(static_cast<int>(toolbar->view.value()));
            const std::string label(toolbar->visible ? kViewportToolbarShown : kViewportToolbar);
            if (ImGui::Selectable(label.c_str(), toolbar->visible)) toggle_viewport_toolbar(*toolbar);
            ImGui::PopID();
            ImGui::PopID();
            if (ImGui::BeginMenu(std::string(kAddPanel).c_str())) {
                add_panel_ui(tiles, tabs);
                ImGui::EndMenu();
            }
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();
}

// Builds one entry per registered panel, with the state that decides what a click does. Entries
// point into the registry's items, so they must be used before that list changes.
std::vector<AddPanelEntry> EditorTileBehavior::add_panel_entries(const Tiles& tiles) const {
    const auto& registry =
        required_resource<add_panel::AddPanelRegistry>(world_, "korvane_editor::add_panel::AddPanelRegistry");
    std::vector<AddPanelEntry> out;
    for (const add_panel::RegisteredAddPanelItem& item : registry.items) {
        AddPanelEntry entry{item.label, item.allow_multiple, AddPanelEntry::State::Absent, {}, &item};
        // Panels that allow several instances skip the search and stay Absent, so each click on
        // them adds another one.
        if (!item.allow_multiple) {
            bool any_live = false, any_shown = false;
            for (const auto& [id, tile] : tiles.map()) {
                const ViewInstance* pane = std::get_if<ViewInstance>(&tile);
                if (pane == nullptr || pane->identity.text() != item.identity.text()) continue;
                // Collected before the liveness test, so entry.views can also name panes whose
                // entity is gone; these do not affect the state.
                entry.views.push_back(pane->id);
                const std::optional<Entity> entity = state_.live_entity(pane->id, world_);
                if (!entity) continue;
                any_live = true;
                const view::ViewVisibility* v = world_.get<view::ViewVisibility>(*entity);
                // A missing visibility component counts as visible. One shown and one hidden pane
                // make the entry Shown, so the next click hides both.
                any_shown = any_shown || v == nullptr || v->visible;
            }
            if (any_live) entry.state = any_shown ? AddPanelEntry::State::Shown : AddPanelEntry::State::Hidden;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Queues commands instead of editing the tree, so the tiles being iterated for the menu stay as
// they are.
void EditorTileBehavior::activate(const AddPanelEntry& entry, TileId tabs) {
    if (entry.state == AddPanelEntry::State::Absent) {
        state_.pending.push_back({ViewerCommand::AddToTabs{tabs, entry.item->factory()}});
        return;
    }
    for (view::ViewId id : entry.views) {
        // One value goes to every matching view: true when the entry was Hidden, false when it was
        // Shown.
        state_.pending.push_back({ViewerCommand::SetVisibility{id, entry.state == AddPanelEntry::State::Hidden}});
    }
}

// A value means the group's active tab leads to a view whose live entity has a toolbar visibility
// component. The active child may itself be a container, which is why its first view instance is
// looked up.
std::optional<PaneMenuToolbar> EditorTileBehavior::pane_menu_toolbar(const Tiles& tiles, TileId tabs) const {
    const Container* group = tiles.container(tabs);
    if (group == nullptr || !group->active) return std::nullopt;
    const ViewInstance* pane = first_view_instance_in_tile(tiles, *group->active);
    if (pane == nullptr) return std::nullopt;
    const std::optional<Entity> entity = state_.live_entity(pane->id, world_);
    if (!entity) return std::nullopt;
    const auto* v = world_.get<viewport::ViewportToolbarVisibility>(*entity);
    if (v == nullptr) return std::nullopt;
    return PaneMenuToolbar{*entity, pane->id, v->visible};
}

// Gives the top level of the menu as text. Its branches and order mirror top_bar_right_ui and
// add_panel_ui, so a change to the menu has to be repeated here.
std::vector<std::string> EditorTileBehavior::pane_menu_labels(const Tiles& tiles, TileId tabs) const {
    std::vector<std::string> out;
    if (const std::optional<PaneMenuToolbar> toolbar = pane_menu_toolbar(tiles, tabs)) {
        out.emplace_back(toolbar->visible ? kViewportToolbarShown : kViewportToolbar);
        out.emplace_back(kAddPanel);
        return out;
    }
    for (const AddPanelEntry& entry : add_panel_entries(tiles)) out.push_back(entry.label);
    for (const AddWindowEntry& window : add_windows()) out.push_back(window.item.label);
    return out;
}

std::vector<AddWindowEntry> EditorTileBehavior::add_windows() const {
    const auto& registry =
        required_resource<add_panel::AddPanelRegistry>(world_, "korvane_editor::add_panel::AddPanelRegistry");
    std::vector<AddWindowEntry> out;
    for (const add_panel::RegisteredWindowItem& window : registry.windows) {
        // A window whose state function returns no value is left out of the menu, as opposed to a
        // closed one, which is listed unselected.
        if (const std::optional<bool> open = window.state(world_)) out.push_back({window, *open});
    }
    return out;
}

void EditorTileBehavior::toggle_viewport_toolbar(const PaneMenuToolbar& toolbar) {
    if (!world_.alive(toolbar.entity)) return;
    // Writes the opposite of the value captured in the toolbar snapshot, not of the current one,
    // so repeating the call with the same snapshot has no further effect.
    if (auto* v = world_.get_mut<viewport::ViewportToolbarVisibility>(toolbar.entity)) v->visible = !toolbar.visible;
}

void EditorTileBehavior::add_panel_ui(const Tiles& tiles, TileId tabs) {
    for (const AddPanelEntry& entry : add_panel_entries(tiles)) {
        const std::string label = icons::drawable_text(entry.label);
        // Entries are told apart by their view's identity: two views may share a label.
        const std::string_view identity = entry.item->identity.text();
        // Passes begin and end because a string_view need not be null-terminated.
        ImGui::PushID(identity.data(), identity.data() + identity.size());
        // A repeatable panel is a plain button, since it has no state to show; a single one is a
        // selectable that is highlighted while shown.
        const bool clicked = entry.allow_multiple
                                 ? ImGui::Button(label.c_str())
                                 : ImGui::Selectable(label.c_str(), entry.state == AddPanelEntry::State::Shown);
        ImGui::PopID();
        if (!clicked) continue;
        activate(entry, tabs);
        ImGui::CloseCurrentPopup();
    }
    for (const AddWindowEntry& window : add_windows()) {
        const std::string label = icons::drawable_text(window.item.label);
        // Keeps a window entry's id apart from a panel entry with the same label.
        ImGui::PushID("add_window");
        const bool clicked = ImGui::Selectable(label.c_str(), window.open);
        ImGui::PopID();
        if (!clicked) continue;
        // Takes effect on the world directly, unlike panel entries, which go through the pending
        // queue.
        window.item.set_open(world_, !window.open);
        ImGui::CloseCurrentPopup();
    }
}

namespace {

// Draws and handles the handles between neighbouring children. Horizontal containers get vertical
// lines; any other kind is treated as a vertical stack, so callers should pass linear containers.
void draw_separators(Tree& tree, EditorTileBehavior& behavior, TileId id, const Container& c) {
    const bool row = c.kind == ContainerKind::Horizontal;
    std::vector<TileId> shown;
    for (TileId child : c.children) {
        // Children without a rectangle were not laid out, so separators are placed between the
        // visible ones only.
        if (tree.tiles.rect(child)) shown.push_back(child);
    }
    const style::EditorStyle& s = behavior.style();
    // Three visible children give two separators, none or one give none. Writing i + 1 on the left
    // avoids the unsigned underflow that size() - 1 would cause on an empty list.
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
        const Rect left = *tree.tiles.rect(shown[i]);
        const float at = row ? left.max_x + s.separator_width * 0.5f : left.max_y + s.separator_width * 0.5f;
        const Rect whole = *tree.tiles.rect(id);
        constexpr float kGrab = 3.0f;
        // The grab strip is wider than the line. With a left edge at 100 and a separator width of
        // 1, the line sits at 100.5 and the strip runs from 97.5 to 103.5.
        const ImVec2 min = row ? ImVec2(at - kGrab, whole.min_y) : ImVec2(whole.min_x, at - kGrab);
        const ImVec2 size = row ? ImVec2(2.0f * kGrab, whole.height()) : ImVec2(whole.width(), 2.0f * kGrab);
        ImGui::PushID(static_cast<int>(id));
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(min);
        ImGui::InvisibleButton("separator", size);
        const bool active = ImGui::IsItemActive();
        const bool hovered = ImGui::IsItemHovered();
        // A threshold of 0 lets the separator follow from the first pixel; ImGui's default would
        // swallow small moves. MouseDelta is the movement of this frame alone, so the steps add up
        // over the drag.
        if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
            const ImVec2 delta = ImGui::GetIO().MouseDelta;
            tree.drag_separator(id, i, row ? delta.x : delta.y);
            behavior.on_edit(false);
        }
        ImGui::PopID();
        ImGui::PopID();
        const float width = active ? 1.5f : hovered ? 1.0f : s.separator_width;
        const style::Color32 stroke = active ? s.text_active : hovered ? s.text_hovered : s.separator_color;
        const ImVec2 a = row ? ImVec2(at, whole.min_y) : ImVec2(whole.min_x, at);
        const ImVec2 b = row ? ImVec2(at, whole.max_y) : ImVec2(whole.max_x, at);
        ImGui::GetWindowDrawList()->AddLine(a, b, style::to_imgui_u32(stroke), width);
    }
}

}  // namespace

// Order matters: dead panes are collected before the layout so they take up no space, and the
// layout must exist before anything is drawn from its rectangles.
void draw_tree(Tree& tree, EditorTileBehavior& behavior, const Rect& area) {
    tree.simplify(SimplificationOptions{});
    tree.gc([&](const ViewInstance& pane) { return behavior.retain_pane(pane); });
    const style::EditorStyle& s = behavior.style();
    tree.layout(area, {s.tab_bar_height, s.separator_width});
    // Closing a tab changes the tree during the loop, so the loop runs over this copy and skips
    // tiles that have vanished since.
    const std::map<TileId, Rect> rects = tree.tiles.rects();
    std::optional<TileId> drop_target;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (const auto& [id, rect] : rects) {
        if (!tree.tiles.contains(id)) continue;
        if (const ViewInstance* pane = tree.tiles.pane(id)) {
            const ViewInstance copy = *pane;
            behavior.pane_ui(id, copy, rect);
            continue;
        }
        // A copy, because tab_ui can remove a tile while c.children is being iterated.
        const Container c = *tree.tiles.container(id);
        if (c.is_linear()) {
            draw_separators(tree, behavior, id, c);
            continue;
        }
        if (c.kind != ContainerKind::Tabs) continue;
        // The bar is cut off at the group's lower edge when the group is shorter than the bar
        // height.
        const Rect bar{rect.min_x, rect.min_y, rect.max_x, std::min(rect.min_y + s.tab_bar_height, rect.max_y)};
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(bar.min_x, bar.min_y), ImVec2(bar.max_x, bar.max_y),
                                                  style::to_imgui_u32(s.window_fill));
        // Only tab bars are drop targets. The target is recorded every frame, drag or not, and
        // read after the loop when the button is released.
        if (bar.contains(mouse.x, mouse.y)) drop_target = id;
        const std::optional<TileId> shown = tree.shown_tab(id);
        float x = bar.min_x;
        for (TileId child : c.children) {
            if (tree.tiles.contains(child) && !tree.tiles.is_visible(child)) continue;
            TabResponse response;
            x += behavior.tab_ui(tree, child, shown == child, x, bar, response);
            // The click may also have closed the tab, so it becomes active only if it still
            // exists. The layout is already done, so its pane appears with the next one.
            if (response.primary_clicked && tree.tiles.contains(child)) tree.tiles.container(id)->active = child;
            if (response.drag_started) {
                tree.dragged = child;
                behavior.on_edit(true);
            }
        }
        // Comes after the tabs so that the menu glyph is painted over any tab reaching the right
        // end.
        behavior.top_bar_right_ui(tree.tiles, id, bar);
    }
    if (tree.dragged && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // The dragged tab follows the pointer on the panel fill, opaque.
        const std::string title = behavior.tab_title(tree.tiles, *tree.dragged);
        const ImVec2 size(2.0f * s.tab_title_padding + ImGui::CalcTextSize(title.c_str()).x, s.tab_bar_height);
        ImDrawList* top = ImGui::GetForegroundDrawList();
        style::Color32 fill = s.panel_fill;
        // Forces full opacity whatever alpha the theme's fill has, so the title stays readable
        // over the panes beneath.
        fill.a = 255;
        top->AddRectFilled(mouse, ImVec2(mouse.x + size.x, mouse.y + size.y), style::to_imgui_u32(fill));
        top->AddText(ImVec2(mouse.x + s.tab_title_padding, mouse.y + (size.y - ImGui::GetFontSize()) * 0.5f),
                     style::to_imgui_u32(s.text_hovered), title.c_str());
    }
    if (tree.dragged && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // A tab dropped on another group's tab bar moves there; elsewhere nothing re-docks.
        if (drop_target && tree.tiles.parent_of(*tree.dragged) != drop_target) {
            // The child count as index appends the tab: a group with three tabs receives it at
            // index 3, behind the others.
            tree.move_to_tabs(*tree.dragged, *drop_target, tree.tiles.container(*drop_target)->children.size());
            behavior.on_edit(false);
        }
        // Reset on every release, even without a valid target; otherwise the tab would stay
        // unpainted and no new drag could start.
        tree.dragged.reset();
    }
}

}  // namespace korvane_editor::workspace
