/*
 * Shows details of the selected links, geometries and meshes, and brings picks from the viewport
 * into the shared SelectionState. A system reads the select and deselect messages on each update
 * and adds or removes entries; the panel then draws a copy of these entries. An entry holds an
 * index, not model data, so the panel builds a viewer from the current model on each draw and
 * checks the index against it before showing anything. Functions that return text rows supply the
 * content, and the names of materials and meshes come from AssetsInfoMap, which an observer fills.
 */
#include "dazoduda/ui/selection_panel.hpp"

#include <imgui.h>

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "dazoduda/ui/body_text.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/style.hpp"
#include "korvane_editor/view/registry.hpp"
#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"

namespace dazoduda::ui::selection_info {

using velorin_hl::model::view::SceneTreeViewer;

std::string_view kind_name(SelectionEntry::Kind kind) {
    // In the order of the Kind enumerators, whose value is the index.
    constexpr std::string_view names[] = {"Mesh", "Geom", "Link"};
    return names[static_cast<size_t>(kind)];
}

// Mesh and geom entries both carry a geometry index, so both kinds go when the index matches. Link
// entries are numbered separately and stay: deselecting geometry 3 leaves link 3 selected.
void SelectionState::deselect_geometry(uint64_t geometry) {
    std::erase_if(entries,
                  [&](const SelectionEntry& e) { return e.kind != SelectionEntry::Kind::Link && e.index == geometry; });
}

// Counterpart of deselect_geometry: it touches link entries alone, so a geom or mesh with the same
// number stays.
void SelectionState::deselect_link(uint64_t link) {
    std::erase_if(entries,
                  [&](const SelectionEntry& e) { return e.kind == SelectionEntry::Kind::Link && e.index == link; });
}

std::string selected_heading(size_t count) { return fmt::format("\nSelected ({})", count); }

std::string type_line(SelectionEntry::Kind kind) { return fmt::format("type: {}", kind_name(kind)); }

std::string com_text(const korvane_math::spatial::RigidBodyInertia& inertia) {
    korvane_math::Vec3 com = korvane_math::Vec3::zero();
    // The centre of mass is the first moment divided by the mass: mass 2 with first moment (1, 0,
    // 4) gives [0.500, 0.000, 2.000]. A mass closer to zero than kMassEpsilon is not divided by,
    // and the text shows zeros.
    if (std::fabs(inertia.mass) >= kMassEpsilon) {
        const korvane_math::Vec3& m = inertia.first_moment;
        com = korvane_math::Vec3{{m[0] / inertia.mass, m[1] / inertia.mass, m[2] / inertia.mass}};
    }
    return fmt::format("[{:.3f}, {:.3f}, {:.3f}]", com.x(), com.y(), com.z());
}

std::array<std::array<std::string, 3>, 3> inertia_cells(const korvane_math::spatial::RigidBodyInertia& inertia) {
    std::array<std::array<std::string, 3>, 3> out;
    for (size_t r = 0; r < 3; ++r) {
        // Six decimals in a field at least 8 wide: 0.5 fills it exactly as "0.500000", while a
        // minus sign makes the cell one character longer.
        for (size_t c = 0; c < 3; ++c) out[r][c] = fmt::format("{:>8.6f}", inertia.inertia(r, c));
    }
    return out;
}

// The link must be a valid index into the apparent links, and the inertia values are read at the
// same index. A missing name or parent shows as "None".
std::vector<Row> link_rows(const SceneTreeViewer& viewer, uint64_t link) {
    const auto& l = viewer.apparent().links[link];
    const auto& inertia = viewer.model().get<velorin_hl::model::apparent::ApparentLinkInertias>().values[link];
    return {{"Index", fmt::format("{}", link)},
            {"Name", l.name.value_or("None")},
            {"Parent", l.parent ? fmt::format("{}", *l.parent) : std::string("None")},
            {"Mass", fmt::format("{:.3f}", inertia.mass)},
            {"CoM", com_text(inertia)}};
}

std::vector<Row> geom_rows(const SceneTreeViewer& viewer, uint64_t geometry) {
    // Indexed by the geometry's shape enum, so the order must match it. It differs from the order
    // of the low-level collider shapes.
    constexpr std::string_view shapes[] = {"Plane",     "Sphere", "Capsule", "Cylinder",      "Box",
                                           "Ellipsoid", "Mesh",   "HField",  "InfinitePlane", "Sdf"};
    const auto& g = viewer.apparent().geometries[geometry].geometry;
    return {{"Index", fmt::format("{}", geometry)},
            {"Name", g.name.value_or("None")},
            {"Shape", std::string(shapes[static_cast<size_t>(g.shape)])},
            {"CollisionMask", korvane_scene_descriptor::multibody::geom::display(g.collision_mask)}};
}

std::string collider_shape_debug(const velorin_core::model::collider::Shape& shape) {
    namespace s = velorin_core::model::collider::shape;
    // One overload for each shape the variant can hold; std::visit does not compile if an
    // alternative has none, so a new shape has to be added here. Doubled braces print as single
    // ones, as in "Sphere { radius: 0.5 }".
    struct Visitor {
        std::string operator()(const s::Sphere& v) const { return fmt::format("Sphere {{ radius: {} }}", v.radius); }
        std::string operator()(const s::Cylinder& v) const {
            return fmt::format("Cylinder {{ half_height: {}, radius: {} }}", v.half_height, v.radius);
        }
        std::string operator()(const s::Capsule& v) const {
            return fmt::format("Capsule {{ half_height: {}, radius: {} }}", v.half_height, v.radius);
        }
        std::string operator()(const s::Cuboid& v) const {
            return fmt::format("Cuboid {{ half_extents: [{}, {}, {}] }}", v.half_extents.x(), v.half_extents.y(),
                               v.half_extents.z());
        }
        std::string operator()(const s::Ellipsoid& v) const {
            return fmt::format("Ellipsoid {{ half_extents: [{}, {}, {}] }}", v.half_extents.x(), v.half_extents.y(),
                               v.half_extents.z());
        }
        std::string operator()(const s::InfinitePlane&) const { return "InfinitePlane"; }
        std::string operator()(const s::HField& v) const { return fmt::format("HField {{ index: {} }}", v.index); }
        std::string operator()(const s::ConvexHull& v) const {
            return fmt::format("ConvexHull {{ index: {} }}", v.index);
        }
        std::string operator()(const s::Sdf& v) const { return fmt::format("Sdf {{ index: {} }}", v.index); }
    };
    return std::visit(Visitor{}, shape);
}

// Lists the low-level colliders that belong to one geometry, with one block of rows for each. The
// map gives a contiguous range: first_collider 6 and collider_count 2 yields colliders 6 and 7. A
// geometry without a map entry, or with a count of zero, gives an empty list.
std::vector<std::vector<Row>> collider_rows(const SceneTreeViewer& viewer, uint64_t geometry) {
    std::vector<std::vector<Row>> out;
    const auto& maps = viewer.apparent().geometry_low_maps;
    if (geometry >= maps.size()) return out;
    const auto& colliders = viewer.low_scene().colliders;
    const auto& map = maps[geometry];
    // The second bound ends the loop at the last existing collider, even if the mapped range
    // reaches further.
    for (uint64_t c = map.first_collider; c < map.first_collider + map.collider_count && c < colliders.size(); ++c) {
        out.push_back({{"Index", fmt::format("{}", c)}, {"Shape", collider_shape_debug(colliders[c].shape)}});
    }
    return out;
}

std::array<std::string, 3> renderable_lines(const velor_app::World& world, velor_app::Entity entity) {
    // The second and third texts are fallbacks, replaced only when a label is found for the
    // entity's material or mesh handle.
    std::array<std::string, 3> out{fmt::format("Entity: {}", korvane_editor::view::entity_text(entity)), "Material: {}",
                                   "Mesh: {}"};
    const AssetsInfoMap* info = world.resource<AssetsInfoMap>();
    if (info == nullptr) return out;
    std::optional<velor_app::asset::AssetKey> material;
    using velor_app::material::MeshMaterial;
    // The standard material is tried first and the textured one only if it is absent; an entity
    // with neither keeps the fallback line.
    if (const auto* m = world.get<MeshMaterial<render_toolkit::StandardMaterial>>(entity)) {
        material = m->handle.id().key;
    } else if (const auto* t = world.get<MeshMaterial<render_toolkit::app::TexturedMaterial>>(entity)) {
        material = t->handle.id().key;
    }
    if (material) {
        if (auto it = info->materials.find(*material); it != info->materials.end()) {
            out[1] = fmt::format("Material: \"{}\"", it->second.material);
        }
    }
    if (const auto* mesh = world.get<render_toolkit::app::Mesh3d>(entity)) {
        if (auto it = info->meshes.find(mesh->handle.id().key); it != info->meshes.end()) {
            out[2] = fmt::format("Mesh: \"{}\"", it->second);
        }
    }
    return out;
}

namespace {

// Draws rows as a two-column table. EndTable may be called only if BeginTable returned true, hence
// the early return. Ids have to differ between tables in the same id scope, so callers build them
// from an index.
void grid(const std::string& id, const std::vector<Row>& rows) {
    if (!ImGui::BeginTable(id.c_str(), 2, ImGuiTableFlags_RowBg)) return;
    for (const auto& [label, value] : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(label.c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(value.c_str());
    }
    ImGui::EndTable();
}

void draw_link(const SceneTreeViewer& viewer, uint64_t link) {
    // Each link entry uses the same header text; the id pushed for the entry in
    // SelectionInspector::draw keeps their open states apart.
    if (!ImGui::CollapsingHeader("Link", ImGuiTreeNodeFlags_DefaultOpen)) return;
    ImGui::PushID(static_cast<int>(link));
    std::vector<Row> rows = link_rows(viewer, link);
    // A row with an empty value, used as a caption for the 3x3 matrix. The matrix follows as plain
    // text because the table has just two columns.
    rows.push_back({"Inertia", ""});
    grid(fmt::format("{}", link), rows);
    const auto& inertia = viewer.model().get<velorin_hl::model::apparent::ApparentLinkInertias>().values[link];
    for (const auto& row : inertia_cells(inertia)) {
        ImGui::TextUnformatted(row[0].c_str());
        for (size_t c = 1; c < 3; ++c) {
            // Puts the second and third cells on the line of the first, so each matrix row takes
            // one line.
            ImGui::SameLine();
            ImGui::TextUnformatted(row[c].c_str());
        }
    }
    ImGui::PopID();
}

void draw_geom(const SceneTreeViewer& viewer, uint64_t geometry) {
    if (ImGui::CollapsingHeader("Geometry", ImGuiTreeNodeFlags_DefaultOpen)) {
        grid(fmt::format("geom_{}", geometry), geom_rows(viewer, geometry));
    }
    if (ImGui::CollapsingHeader("Colliders", ImGuiTreeNodeFlags_DefaultOpen)) {
        const auto colliders = collider_rows(viewer, geometry);
        if (colliders.empty()) ImGui::TextUnformatted("Empty");
        // The first row holds the collider's index, which gives each collider's table its own id.
        for (const auto& rows : colliders) grid(fmt::format("collider_{}", rows[0].second), rows);
    }
}

}  // namespace

void SelectionInspector::on_register(velor_app::App& app) {
    korvane_editor::add_panel::register_add_panel<SelectionInspector>(app, "Selection", false);
}

void SelectionInspector::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    velor_app::World& world = context.world;
    set_body_text_size(kBodyFontSize);
    const SelectionState* state = world.resource<SelectionState>();
    // The resource is created in SelectionInfoPlugin::build, so the panel needs that plugin and
    // stops hard without it.
    if (state == nullptr) velor_utils::fatal("SelectionState should be inserted by SelectionInfoPlugin");
    // A copy, so the loop below works on a fixed list whatever happens to the resource while
    // drawing.
    const std::vector<SelectionEntry> entries = state->entries;
    set_body_text_size(kHeadingFontSize);
    ImGui::TextUnformatted(selected_heading(entries.size()).c_str());
    set_body_text_size(kBodyFontSize);

    const auto* sim = world.resource<velorin::simulator::Velorin>();
    // Stays empty without a simulator, without a model or when the viewer cannot be created. The
    // panel then still shows the heading, the type lines and the renderable info of meshes.
    std::optional<SceneTreeViewer> viewer;
    if (sim != nullptr && sim->model() != nullptr) {
        if (auto created = SceneTreeViewer::create(*sim->model())) viewer = *created;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const SelectionEntry& entry = entries[i];
        // The position in the list is the id, so two entries with the same headers do not share
        // open states.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextUnformatted(type_line(entry.kind).c_str());
        ImGui::Separator();
        // Without a viewer both counts are 0, so the index checks below fail and the empty
        // optional is not dereferenced. The same checks skip entries whose index lies beyond the
        // current model.
        const size_t geometries = viewer ? viewer->apparent().geometries.size() : 0;
        const size_t links = viewer ? viewer->apparent().links.size() : 0;
        switch (entry.kind) {
            case SelectionEntry::Kind::Link:
                if (entry.index < links) draw_link(*viewer, entry.index);
                break;
            case SelectionEntry::Kind::Geom:
                if (entry.index < geometries) draw_geom(*viewer, entry.index);
                break;
            case SelectionEntry::Kind::Mesh:
                if (ImGui::CollapsingHeader("Renderable Info")) {
                    for (const std::string& line : renderable_lines(world, entry.entity)) {
                        ImGui::TextUnformatted(line.c_str());
                    }
                }
                // A mesh entry's index is a geometry index, so the geometry's details follow the
                // renderable info, and then those of the link that owns it, if it has one.
                if (entry.index < geometries) {
                    draw_geom(*viewer, entry.index);
                    if (const auto link = viewer->apparent().geometries[entry.index].link; link && *link < links) {
                        draw_link(*viewer, *link);
                    }
                }
                break;
        }
        ImGui::PopID();
    }
}

// Deselects are handled before selects, so a geometry that appears in both during one update ends
// up selected. Each message type has its own cursor, so a message is handled once.
void sync_picking_selection_to_state(velor_app::World& world, PickingSyncCursors& cursors) {
    using render_toolkit::picking::PointerEvent;
    SelectionState* state = world.resource_mut<SelectionState>();
    if (state == nullptr) return;
    if (const auto* deselects = world.resource<velor_app::Messages<PointerEvent<render_toolkit::Deselect>>>()) {
        cursors.deselects.read(*deselects, [&](const PointerEvent<render_toolkit::Deselect>& m) {
            // Targets without a VisualEntityIndex do not belong to a known geometry and are
            // ignored, here and for selects.
            if (const auto* index = world.get<render_toolkit::VisualEntityIndex>(m.target)) {
                state->deselect_geometry(index->index);
            }
        });
    }
    if (const auto* selects = world.resource<velor_app::Messages<PointerEvent<render_toolkit::Select>>>()) {
        cursors.selects.read(*selects, [&](const PointerEvent<render_toolkit::Select>& m) {
            if (const auto* index = world.get<render_toolkit::VisualEntityIndex>(m.target)) {
                state->select(SelectionEntry::mesh(index->index, m.target));
            }
        });
    }
}

void SelectionInfoPlugin::build(velor_app::App& app) {
    korvane_editor::view::register_view<SelectionInspector>(app);
    app.world().init_resource<SelectionState>();
    app.world().init_resource<AssetsInfoMap>();
    app.add_message<render_toolkit::picking::PointerEvent<render_toolkit::Select>>();
    app.add_message<render_toolkit::picking::PointerEvent<render_toolkit::Deselect>>();
    // A click on a mesh in the viewport is what the view shows: without the
    // highlight switch nothing else would send those messages.
    if (!app.has_plugin("MeshPickingPlugin")) {
        app.add_plugin(std::make_unique<render_toolkit::picking::MeshPickingPlugin>());
    }
    // Both plugins are added only if absent, so another plugin may have brought them in before.
    if (!app.has_plugin("SceneSelectionPlugin")) app.add_plugin(std::make_unique<render_toolkit::SceneSelectionPlugin>());
    app.world().add_observer<AssetsHandleKeyEvent>(
        [](velor_app::World& world, const AssetsHandleKeyEvent& event, std::optional<velor_app::Entity>) {
            AssetsInfoMap& info = world.init_resource<AssetsInfoMap>();
            // Each event replaces both maps as a whole, so names from an earlier one do not
            // linger.
            info.materials = event.materials;
            info.meshes = event.meshes;
            // The view names them: their glyphs reach the font atlas first.
            for (const auto& [key, label] : event.materials) korvane_editor::style::note_text(world, label.material);
            for (const auto& [key, mesh] : event.meshes) korvane_editor::style::note_text(world, mesh);
        });
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet,
                   "dazoduda::ui::selection_info::sync_picking_selection_to_state",
                   [cursors = PickingSyncCursors{}](velor_app::SystemContext& c) mutable {
                       sync_picking_selection_to_state(c.world, cursors);
                   });
}

}  // namespace dazoduda::ui::selection_info
