/*
 * Draws a model as an ImGui tree and turns clicks on its rows into selection events. Each frame
 * the panel's draw puts its checkboxes' values into the view state, copies them into draw options
 * that point back to that state, and walks the links recursively, through the apparent model or
 * the low-level scene. A clicked row changes the stored selection at once and queues an event in
 * pending. After the tree is drawn, the queue is written to the world's messages and cleared, so
 * other systems learn of clicks through those messages and not from the tree.
 */
#include "dazoduda/ui/scene_tree.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "dazoduda/ui/body_text.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/icons.hpp"
#include "korvane_editor/view/registry.hpp"
#include "render_toolkit/input.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"

namespace dazoduda::ui::scene_tree {

using velorin_hl::model::apparent::ApparentModel;
using velorin_hl::model::view::SceneTreeViewer;

// The names follow the order of the Kind enumerators, since the enum's value is the array index; a
// new kind needs its name at the same position. A joint with index 3 prints as "Joint(3)".
std::string SceneTreeItem::debug() const {
    constexpr std::string_view names[] = {"Link", "Joint", "Geom"};
    return fmt::format("{}({})", names[static_cast<size_t>(kind)], index);
}

void SceneTreeSelection::toggle(const SceneTreeItem& item) {
    // erase returns how many items it removed, so 0 means the item was not selected and has to be
    // added.
    if (items.erase(item) == 0) items.insert(item);
}

// With multi_select a click flips one item and leaves the rest alone. Without it the clicked item
// becomes the whole selection: with A and B selected, a click on B queues Deselected A, then
// Selected B. A plain click therefore never deselects the item it hits, and it reports Selected
// again even if the item was already selected.
void SceneTreeViewState::handle_selection_click(const SceneTreeItem& item) {
    using Kind = SceneTreeSelectionEvent::Kind;
    if (multi_select) {
        selection.toggle(item);
        // contains is asked after the toggle, so the event carries the new state of the item.
        pending.push_back({selection.contains(item) ? Kind::Selected : Kind::Deselected, item});
        return;
    }
    // A copy, because the set is cleared next and its old members are still needed for the
    // Deselected events.
    const auto previous = selection.items;
    selection.items.clear();
    selection.items.insert(item);
    for (const SceneTreeItem& member : previous) {
        if (!(member == item)) pending.push_back({Kind::Deselected, member});
    }
    pending.push_back({Kind::Selected, item});
}

SceneTreeDrawOptions SceneTreeDrawOptions::from(SceneTreeViewState& state) {
    // The values are positional and must stay in the order of the struct's fields. The flags are
    // copies taken for this draw, while the state is held by pointer and must outlive the options.
    return {0, &state, state.unique_name, state.geometries, state.joints, state.expand_all};
}

namespace {
// "robot/arm/hand" gives "hand"; a name without a slash comes back whole, and one that ends in a
// slash gives an empty string.
std::string last_part(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}
}  // namespace

std::string link_name(const std::optional<std::string>& name, uint64_t index, bool unique_name) {
    // An unnamed link 3 becomes "Link_3" with unique_name and "Link-3" without it.
    if (!name) return fmt::format("Link{}{}", unique_name ? '_' : '-', index);
    return unique_name ? *name : last_part(*name);
}

// Works differently from link_name: a leaf's own name appears only with unique_name, and even then
// cut to its last part. In the other cases the text is built from kind and index, such as
// "Joint-4".
std::string leaf_name(const std::optional<std::string>& name, std::string_view kind, uint64_t index, bool unique_name) {
    if (name && unique_name) return last_part(*name);
    return fmt::format("{}-{}", kind, index);
}

std::string link_label(const ApparentModel& model, uint64_t link, bool unique_name) {
    const auto& l = model.links[link];
    // A link without child links gets the small diamond, one with children the large one. The
    // index is not checked here, so the caller must pass one that lies inside model.links.
    const char* icon = l.children.empty() ? "\xF0\x9F\x94\xB9" : "\xF0\x9F\x94\xB7";  // 🔹 / 🔷
    return fmt::format("{} {}", icon, link_name(l.name, link, unique_name));
}

std::string joint_label(const ApparentModel& model, uint64_t joint, bool unique_name) {
    return fmt::format("\xF0\x9F\x94\x97{}", leaf_name(model.joints[joint].joint.name, "Joint", joint, unique_name));
}

std::string geom_label(const ApparentModel& model, uint64_t geometry, bool unique_name) {
    return fmt::format("\xF0\x9F\x94\xB6{}",
                       leaf_name(model.geometries[geometry].geometry.name, "Geom", geometry, unique_name));
}

std::string low_link_label(uint64_t link) { return fmt::format("Link-{}", link); }

std::string low_joint_label(const velorin_core::model::LowPhyScene& scene, uint64_t joint) {
    // Indexed by the joint type's enum value, so the order here must match that enum.
    constexpr std::string_view names[] = {"Hinge", "Slide", "R3", "T3"};
    return fmt::format("{}-{}", names[static_cast<size_t>(scene.joints[joint].type)], joint);
}

std::string low_collider_label(const velorin_core::model::LowPhyScene& scene, uint64_t collider) {
    // Indexed by the position of the active alternative in the shape variant; reordering the
    // variant means reordering these names too.
    constexpr std::string_view names[] = {"Sphere", "Cylinder", "Capsule",    "Cuboid", "Ellipsoid",
                                          "Plane",  "HField",   "ConvexHull", "SDF"};
    return fmt::format("{}-{}", names[scene.colliders[collider].shape.index()], collider);
}

namespace {

SceneTreeViewer viewer_or_fatal(const velorin_core::model::Model& model) {
    auto viewer = SceneTreeViewer::create(model);
    if (!viewer) velor_utils::fatal(viewer.error());
    return *viewer;
}

// One selectable leaf row.
void leaf_row(const std::string& label, const SceneTreeItem& item, SceneTreeDrawOptions& options) {
    // Kind and index both go into the ImGui id, so joint 2 and geom 2 stay distinct rows, as do
    // two leaves with the same label.
    ImGui::PushID(static_cast<int>(item.kind));
    ImGui::PushID(static_cast<int>(item.index));
    if (ImGui::Selectable(korvane_editor::icons::drawable_text(label).c_str(), options.view_state->selection.contains(item))) {
        options.view_state->handle_selection_click(item);
    }
    ImGui::PopID();
    ImGui::PopID();
}

// A collapsing header row: the arrow opens it, a click on the label selects.
bool node_row(const std::string& id, const std::string& label, const SceneTreeItem& item,
              SceneTreeDrawOptions& options) {
    // Applied on each draw, so nodes cannot be kept closed while the option is on. ImGui remembers
    // the open state, so they stay open once it is switched off.
    if (options.expand_all) ImGui::SetNextItemOpen(true);
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
    if (options.view_state->selection.contains(item)) flags |= ImGuiTreeNodeFlags_Selected;
    // The id is separate from the label, so a node keeps its open state when "Unique Name" changes
    // its text. The "%s" keeps percent signs in a name from being read as a format.
    const bool open = ImGui::TreeNodeEx(id.c_str(), flags, "%s", korvane_editor::icons::drawable_text(label).c_str());
    // A press on the arrow also counts as a click on the item; the second test leaves such clicks
    // to opening and closing, so they do not change the selection.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsItemToggledOpen()) {
        options.view_state->handle_selection_click(item);
    }
    // When this is true ImGui has pushed a tree level, and the caller owes a TreePop.
    return open;
}

}  // namespace

void HighTreeDrawer::draw(const SceneTreeViewer& viewer, SceneTreeDrawOptions& options) {
    set_body_text_size(kTreeFontSize);
    for (const auto& body : viewer.apparent().bodies) draw_link(viewer, body.root_link, options);
}

// Rows below an open link come in a fixed order: its joints, its geometries, then its child links
// with their own subtrees. A closed link returns early, without a TreePop, because ImGui pushed no
// level for it.
void HighTreeDrawer::draw_link(const SceneTreeViewer& viewer, uint64_t link, SceneTreeDrawOptions& options) {
    const ApparentModel& model = viewer.apparent();
    const auto& l = model.links[link];
    const bool open = node_row(fmt::format("link_{}", link), link_label(model, link, options.unique_name),
                               SceneTreeItem::link(link), options);
    if (!open) return;
    ++options.depth;
    if (options.show_joints && l.joints) {
        // A link's joints are a contiguous range of indices: start 4 and count 2 draws joints 4
        // and 5.
        for (uint64_t j = l.joints->start; j < l.joints->start + l.joints->count; ++j) {
            leaf_row(joint_label(model, j, options.unique_name), SceneTreeItem::joint(j), options);
        }
    }
    if (options.show_geometries) {
        for (const uint64_t g : l.geometries) {
            leaf_row(geom_label(model, g, options.unique_name), SceneTreeItem::geom(g), options);
        }
    }
    for (const uint64_t child : l.children) draw_link(viewer, child, options);
    --options.depth;
    ImGui::TreePop();
}

// Same walk as the high-level tree, but over the low-level scene, where a link holds at most one
// joint. Colliders are shown as items of kind Geom that carry the collider's index.
void LowSceneDrawer::draw_link(const velorin_core::model::LowPhyScene& scene, uint64_t link,
                               SceneTreeDrawOptions& options) {
    const auto& l = scene.links[link];
    const bool open =
        node_row(fmt::format("low_link_{}", link), low_link_label(link), SceneTreeItem::link(link), options);
    if (!open) return;
    ++options.depth;
    if (options.show_joints && l.joint != velorin_core::model::kNoIndex) {
        leaf_row(low_joint_label(scene, l.joint), SceneTreeItem::joint(l.joint), options);
    }
    if (options.show_geometries) {
        for (const uint64_t c : l.colliders) leaf_row(low_collider_label(scene, c), SceneTreeItem::geom(c), options);
    }
    for (const uint64_t child : l.children) draw_link(scene, child, options);
    --options.depth;
    ImGui::TreePop();
}

std::vector<std::string> scene_count_lines(bool low_level, const velorin_core::model::Model& model) {
    if (low_level) {
        const auto& scene = model.get<velorin_core::model::LowPhyScene>();
        return {fmt::format("Links: {}", scene.links.size()), fmt::format("Joints: {}", scene.joints.size()),
                fmt::format("Colliders: {}", scene.colliders.size())};
    }
    const ApparentModel& a = viewer_or_fatal(model).apparent();
    return {fmt::format("Bodies: {}", a.bodies.size()), fmt::format("Links: {}", a.links.size()),
            fmt::format("FloatingBases: {}", a.floating_bases.size()), fmt::format("Joints: {}", a.joints.size()),
            fmt::format("Geometries: {}", a.geometries.size())};
}

void draw_scene_counts(bool low_level, const velorin_core::model::Model& model) {
    for (const std::string& line : scene_count_lines(low_level, model)) ImGui::TextUnformatted(line.c_str());
}

void draw_tree_scroll_area(SceneTreeViewState& state, const velorin_core::model::Model& model) {
    // Full width; vertical scrolling only.
    if (ImGui::BeginChild("scene_tree_scroll", ImVec2(0.0f, 0.0f), false)) {
        draw_scene_tree(state, model);
    }
    // EndChild is due even when BeginChild returned false, so it stands outside the condition.
    ImGui::EndChild();
}

void draw_scene_tree(SceneTreeViewState& state, const velorin_core::model::Model& model) {
    SceneTreeDrawOptions options = SceneTreeDrawOptions::from(state);
    if (state.low_level) {
        const auto& scene = model.get<velorin_core::model::LowPhyScene>();
        set_body_text_size(kTreeFontSize);
        // The walk starts at link 0, so what is drawn is that link and whatever hangs below it.
        LowSceneDrawer::draw_link(scene, 0, options);
        return;
    }
    HighTreeDrawer::draw(viewer_or_fatal(model), options);
}

void SceneTreeInspector::on_register(velor_app::App& app) {
    korvane_editor::add_panel::register_add_panel<SceneTreeInspector>(app, "Scene Hierarchy", false);
    app.world().init_resource<SceneTreeViewState>();
}

void SceneTreeInspector::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    velor_app::World& world = context.world;
    world.resource_scope<velorin::simulator::Velorin>([](velor_app::World& w, velorin::simulator::Velorin& sim) {
        // Written through change-tracked access every frame it is drawn.
        w.init_resource<SceneTreeViewState>();
        SceneTreeViewState& state = *w.resource_mut<SceneTreeViewState>();
        const velorin_core::model::Model* model = sim.model();
        // Without a model the callback ends here, before the toggles, the tree and the event
        // flush.
        if (model == nullptr) {
            ImGui::TextUnformatted(kNoSceneLoaded.data());
            return;
        }
        // The width is limited to the text, so the rest of the row does not react to clicks.
        if (ImGui::Selectable("Show Counts", state.show_counts, 0, ImVec2(ImGui::CalcTextSize("Show Counts").x, 0))) {
            state.show_counts = !state.show_counts;
        }
        if (state.show_counts) {
            // Applies on first use only; afterwards the size the user gave the window is kept.
            ImGui::SetNextWindowSize(ImVec2(150.0f, 0.0f), ImGuiCond_FirstUseEver);
            bool open = true;
            if (ImGui::Begin("Counts", &open)) draw_scene_counts(state.low_level, *model);
            ImGui::End();
            // The window's close button clears open, and this carries it over to the toggle. End
            // has to be called before, whether or not Begin returned true.
            if (!open) state.show_counts = false;
        }
        ImGui::Checkbox("Low Level", &state.low_level);
        ImGui::Checkbox("Unique Name", &state.unique_name);
        ImGui::Checkbox("Geometries", &state.geometries);
        ImGui::Checkbox("Joints", &state.joints);
        ImGui::Checkbox("Expand All", &state.expand_all);
        ImGui::Separator();
        // Must be set before the tree is drawn, because a row's click handler reads it to choose
        // between toggling and replacing.
        state.multi_select = ImGui::GetIO().KeyShift;
        draw_tree_scroll_area(state, *model);
        if (auto* messages = w.resource_mut<velor_app::Messages<SceneTreeSelectionEvent>>()) {
            for (const SceneTreeSelectionEvent& event : state.pending) messages->write(event);
        }
        // Cleared even if there is no message resource to write to, so clicks do not pile up from
        // frame to frame.
        state.pending.clear();
    });
}

}  // namespace dazoduda::ui::scene_tree
