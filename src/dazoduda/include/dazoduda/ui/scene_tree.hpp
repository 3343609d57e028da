#pragma once
// The Scene Hierarchy view: the loaded model as a tree of bodies and links
// (or, with "Low Level", the solver's links, joints and colliders), a Counts
// window, and selection by click. Clicks become SceneTreeSelectionEvent
// messages at the end of the draw; sync_scene_tree_selection applies them in
// the next update to the meshes' pick selection and to SelectionState.
// Every label comes from a plain function below; the drawers only lay them out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "korvane_editor/view/view.hpp"
#include "velor_app/app.hpp"
#include "velor_app/ecs/messages.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::ui::scene_tree {

inline constexpr std::string_view kNoSceneLoaded = "No scene loaded";
inline constexpr float kTreeFontSize = 13.0f;

struct SceneTreeItem {
    enum class Kind : uint8_t { Link = 0, Joint = 1, Geom = 2 };
    Kind kind = Kind::Link;
    size_t index = 0;

    static SceneTreeItem link(size_t i) { return {Kind::Link, i}; }
    static SceneTreeItem joint(size_t i) { return {Kind::Joint, i}; }
    static SceneTreeItem geom(size_t i) { return {Kind::Geom, i}; }
    bool operator==(const SceneTreeItem&) const = default;
    std::string debug() const;  // "Link(3)"
};

struct SceneTreeItemHash {
    size_t operator()(const SceneTreeItem& item) const noexcept {
        return std::hash<size_t>{}(item.index * 3 + static_cast<size_t>(item.kind));
    }
};

struct SceneTreeSelection {
    std::unordered_set<SceneTreeItem, SceneTreeItemHash> items;

    bool contains(const SceneTreeItem& item) const { return items.count(item) != 0; }
    // Removes the item when present, inserts it otherwise.
    void toggle(const SceneTreeItem& item);
};

struct SceneTreeSelectionEvent {
    enum class Kind : uint8_t { Selected, Deselected };
    Kind kind = Kind::Selected;
    SceneTreeItem item;
    bool operator==(const SceneTreeSelectionEvent&) const = default;
};

struct SceneTreeViewState {
    std::vector<SceneTreeSelectionEvent> pending;  // filled and emptied within one draw
    SceneTreeSelection selection;
    bool unique_name = false;
    bool geometries = false;
    bool joints = false;
    bool expand_all = false;
    bool low_level = false;
    bool show_counts = false;
    bool multi_select = false;  // Shift held in this frame

    // A plain click makes the item the only selected one; with multi_select
    // it toggles the item.
    void handle_selection_click(const SceneTreeItem& item);
};

// What the drawers get for one tree: the state and the options copied once.
struct SceneTreeDrawOptions {
    uint64_t depth = 0;
    SceneTreeViewState* view_state = nullptr;
    bool unique_name = false;
    bool show_geometries = false;
    bool show_joints = false;
    bool expand_all = false;

    static SceneTreeDrawOptions from(SceneTreeViewState& state);
};

// --- labels
// "🔷 name" for a link with children, "🔹 name" for a leaf.
std::string link_label(const velorin_hl::model::apparent::ApparentModel& model, uint64_t link, bool unique_name);
// "🔗name" / "🔶name".
std::string joint_label(const velorin_hl::model::apparent::ApparentModel& model, uint64_t joint, bool unique_name);
std::string geom_label(const velorin_hl::model::apparent::ApparentModel& model, uint64_t geometry, bool unique_name);
// A named link: the full name with unique_name, else the part after the last
// "/"; unnamed: "Link_{i}" with unique_name, else "Link-{i}".
std::string link_name(const std::optional<std::string>& name, uint64_t index, bool unique_name);
// A joint or geometry: the part of its name after the last "/" with
// unique_name, else (and when unnamed) "{kind}-{i}".
std::string leaf_name(const std::optional<std::string>& name, std::string_view kind, uint64_t index, bool unique_name);
std::string low_link_label(uint64_t link);                                                         // "Link-3"
std::string low_joint_label(const velorin_core::model::LowPhyScene& scene, uint64_t joint);        // "Hinge-0"
std::string low_collider_label(const velorin_core::model::LowPhyScene& scene, uint64_t collider);  // "Sphere-2"

// The Counts window's lines: three of the low-level scene, or five of the named model.
std::vector<std::string> scene_count_lines(bool low_level, const velorin_core::model::Model& model);

// --- drawing into the current ImGui window
struct HighTreeDrawer {
    static void draw(const velorin_hl::model::view::SceneTreeViewer& viewer, SceneTreeDrawOptions& options);
    static void draw_link(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t link,
                          SceneTreeDrawOptions& options);
};

struct LowSceneDrawer {
    static void draw_link(const velorin_core::model::LowPhyScene& scene, uint64_t link, SceneTreeDrawOptions& options);
};

// The view's three bodies: the Counts window's contents, the scroll area
// after the separator, and the tree inside it.
void draw_scene_counts(bool low_level, const velorin_core::model::Model& model);
void draw_tree_scroll_area(SceneTreeViewState& state, const velorin_core::model::Model& model);
void draw_scene_tree(SceneTreeViewState& state, const velorin_core::model::Model& model);

class SceneTreeInspector final : public korvane_editor::view::View {
public:
    static constexpr std::string_view kIdentity = "velor::scene_tree";
    static constexpr std::string_view kTitle = "Scene Hierarchy";
    void on_register(velor_app::App& app) override;
    void draw(const korvane_editor::Rect& area, korvane_editor::view::ViewDrawContext& context) override;
};

// The children of a visual entity, in order. The framework has no hierarchy
// of its own: the visual spawn puts this on an entity whose meshes are
// separate entities.
struct VisualChildren {
    std::vector<velor_app::Entity> entities;
};

// Every descendant of root once, depth first, never root itself.
std::vector<velor_app::Entity> collect_descendant_entities(const velor_app::World& world, velor_app::Entity root);

// Sets the pick selection of every mesh below the item's geometries in every scene.
void update_selection_with_entity_map(velor_app::World& world, const SceneTreeItem& item, bool selected,
                                      const velorin_hl::model::view::SceneTreeViewer& viewer);

struct SceneTreeSyncCursor {
    velor_app::MessageCursor<SceneTreeSelectionEvent> events;
};
void sync_scene_tree_selection(velor_app::World& world, SceneTreeSyncCursor& cursor);

class SceneTreePlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::ui::scene_tree::SceneTreePlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::ui::scene_tree
